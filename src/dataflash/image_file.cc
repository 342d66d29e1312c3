/*
 * Replaces a file by writing a uniquely named temporary beside it and renaming it over the target.
 * Every failure after creation unlinks the temporary and returns a FileWrite code, keeping errno
 * from the failing call.
 */
#include "dataflash/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kvx::dflash {

namespace {

// Creates a fresh sibling of the target; O_EXCL keeps two writers off one temporary.
int create_temporary(const std::string& target, std::string& name) {
  // Only EEXIST moves on to the next name. Any other open error returns -1 at once, and after 100
  // taken names errno stays EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

FileWrite write_file_replacing(const char* path, std::span<const uint8_t> bytes) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return FileWrite::kCreateFailed;
  }
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return FileWrite::kCreateFailed;

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also ends the loop so it cannot spin, and the length check below turns it
    // into kShortWrite.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size();
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // Saved so that unlink cannot replace the cause the caller reads.
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return FileWrite::kShortWrite;
  }
  if (std::rename(temporary.c_str(), path) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return FileWrite::kCreateFailed;
  }
  return FileWrite::kOk;
}

bool regular_file_size(FILE* file, uint64_t& size) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    // On every failure, size is left unchanged.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

}  // namespace kvx::dflash
