#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_error.h"
#include "platform/unique_fd.h"

namespace kvx {

enum class FileWrite {
  kOk,
  kRefused,       // the target exists and is neither a regular file nor a link to one
  kUnsafeLink,    // a symbolic link on the path that may not be followed (see may_follow_link)
  kCreateFailed,  // the temporary file could not be made or renamed over the target
  kShortWrite,    // not every byte reached the disk
};

enum class Durability {
  kSynced,    // flushed to disk before and after the rename: survives a power cut
  kVolatile,  // still atomic for readers, but left to the page cache (hot, disposable state)
};

/// Replaces a file so that a reader sees either the old or the new content, never a mix: the
/// bytes go to a temporary file in the same directory, are flushed to disk, and are renamed
/// over the target. A symbolic link is written through: the file it leads to is replaced and
/// the link stays; but not a link that another user planted in a shared temporary folder, which
/// is refused as the kernel's protected_symlinks rule would (POSIX systems). A device, FIFO or
/// directory of that name is never replaced. Temporary files that an interrupted write left in that
/// directory are removed once stale. Every result but kOk sets `error` to "PATH: reason".
[[nodiscard]] FileWrite write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                                          std::string* error,
                                          Durability durability = Durability::kSynced);

enum class FileRead {
  kOk,
  kMissing,  // there is no file of that name
  kFailed,   // it cannot be opened or read, is not a regular file, or is larger than the cap
};

/// Opens an existing regular file for reading and gives its size. The type is checked on the open
/// descriptor, and the open does not wait for a FIFO's writer.
[[nodiscard]] FileRead open_regular_file(const std::string& path, UniqueFd* fd, uint64_t* size,
                                         std::string* error);

/// Reads an open file to its end; more than `max_size` bytes is a failure.
[[nodiscard]] bool read_to_end(const UniqueFd& fd, const std::string& path, size_t max_size,
                               std::vector<uint8_t>* bytes, std::string* error);

/// Bytes to write at an offset of a file.
struct FilePatch {
  uint64_t offset = 0;
  std::span<const uint8_t> bytes;
};

/// Writes each patch into an existing regular file in place, in order, each whole before the
/// next: a writer killed part way leaves the earlier patches written and the later ones not, so a
/// format whose last patch commits the others is never torn. Left to the page cache, like
/// Durability::kVolatile. false with `error` "PATH: reason".
[[nodiscard]] bool patch_file(const std::string& path, std::span<const FilePatch> patches,
                              std::string* error);

/// What tells one version of a file from another without reading it.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // of the contents: a copy may set it back
  int64_t changed_ns = 0;   // of anything about the file, times included: set by the system only
  uint64_t device = 0;
  uint64_t inode = 0;
  /// Last changed long enough before the stamp was taken that a later change cannot share its
  /// times (file times are coarser than the clock): only then does an equal stamp prove an
  /// unchanged file.
  bool settled = false;
  bool same_file_version(const FileStamp& o) const {
    return size == o.size && modified_ns == o.modified_ns && changed_ns == o.changed_ns &&
           device == o.device && inode == o.inode;
  }
};

/// The stamp of the file at `path` (links followed): kOk, kMissing, or kFailed with `error`.
[[nodiscard]] FileRead stamp_file(const std::string& path, FileStamp* stamp, std::string* error);

/// Reads a whole regular file of at most `max_size` bytes. The type is checked on the open
/// descriptor before any byte is read, so a FIFO or a device is refused at once instead of
/// blocking or streaming forever. Every result but kOk sets `error` to "PATH: reason".
[[nodiscard]] FileRead read_whole_file(const std::string& path, size_t max_size,
                                       std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kvx
