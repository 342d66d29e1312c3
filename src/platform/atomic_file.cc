#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace kvx {

namespace {

std::string os_error(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileWrite replace_file(const char* path, std::span<const uint8_t> bytes) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return FileWrite::kCreateFailed;
  }
  std::string temp = std::string(path) + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FileWrite::kCreateFailed;
  FileWrite result = FileWrite::kOk;
  if (::fchmod(fd, 0644) != 0 || !write_all(fd, bytes) || ::fsync(fd) != 0) {
    result = FileWrite::kShortWrite;
  }
  if (::close(fd) != 0 && result == FileWrite::kOk) result = FileWrite::kShortWrite;
  if (result == FileWrite::kOk && ::rename(temp.c_str(), path) != 0) {
    result = FileWrite::kCreateFailed;
  }
  if (result != FileWrite::kOk) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return result;
  }
  // Make the rename itself durable.
  const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return FileWrite::kOk;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
  switch (replace_file(path.c_str(), bytes)) {
    case FileWrite::kOk:
      return true;
    case FileWrite::kCreateFailed:
      *error = os_error(path, "cannot create or replace");
      return false;
    case FileWrite::kShortWrite:
      *error = os_error(path, "cannot write");
      return false;
  }
  return false;
}

FileRead open_regular_file(const std::string& path, UniqueFd* fd, uint64_t* size,
                           std::string* error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
  fd->reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd->valid()) {
    const bool missing = errno == ENOENT;
    *error = path + ": " + std::strerror(errno);
    return missing ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    fd->reset();
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    fd->reset();
    return FileRead::kFailed;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return FileRead::kOk;
}

bool read_to_end(const UniqueFd& fd, const std::string& path, size_t max_size,
                 std::vector<uint8_t>* bytes, std::string* error) {
  // Room for what the caller reserved and one byte more, which tells a file that grew past it.
  bytes->resize(std::min(max_size, std::max<size_t>(bytes->capacity(), 4096)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) {
      if (done > max_size) break;
      bytes->resize(std::min(max_size + 1, 2 * done));
    }
    const ssize_t n = ::read(fd.get(), bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = path + ": " + std::strerror(errno);
      bytes->clear();
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > max_size) {
    *error = path + ": too large (more than " + std::to_string(max_size) + " bytes)";
    bytes->clear();
    return false;
  }
  bytes->resize(done);
  return true;
}

FileRead read_whole_file(const std::string& path, size_t max_size, std::vector<uint8_t>* bytes,
                         std::string* error) {
  bytes->clear();
  UniqueFd fd;
  uint64_t size = 0;
  const FileRead opened = open_regular_file(path, &fd, &size, error);
  if (opened != FileRead::kOk) return opened;
  if (size > max_size) {
    *error = path + ": too large (" + std::to_string(size) + " bytes, at most " +
             std::to_string(max_size) + ")";
    return FileRead::kFailed;
  }
  bytes->reserve(static_cast<size_t>(size) + 1);
  return read_to_end(fd, path, max_size, bytes, error) ? FileRead::kOk : FileRead::kFailed;
}

}  // namespace kvx
