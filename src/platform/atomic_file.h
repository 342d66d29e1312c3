#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvx {

/// Replaces a file so that a reader sees either the old or the new content, never a mix: the
/// bytes go to a temporary file in the same directory, are flushed to disk, and are renamed
/// over the target.
[[nodiscard]] bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                                     std::string* error);

enum class FileRead { kOk, kMissing, kFailed };

/// Reads a whole regular file of at most `max_size` bytes. kMissing when it does not exist;
/// kFailed (with a message naming the path) when it cannot be read or is larger.
[[nodiscard]] FileRead read_whole_file(const std::string& path, size_t max_size,
                                       std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kvx
