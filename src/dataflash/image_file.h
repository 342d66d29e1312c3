#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace kvx::dflash {

enum class FileWrite {
  kOk,
  kCreateFailed,  // the file (or its temporary sibling) could not be created; errno tells why
  kShortWrite,    // fewer bytes reached the disk than were given
};

/// Writes the whole file under a temporary name beside it and renames it over the target, so a
/// failed write leaves neither a partial file nor a damaged earlier one.
[[nodiscard]] FileWrite write_file_replacing(const char* path, std::span<const uint8_t> bytes);

/// Size of an open file; false (errno set) when it is not a regular file, such as a directory.
[[nodiscard]] bool regular_file_size(FILE* file, uint64_t& size);

}  // namespace kvx::dflash
