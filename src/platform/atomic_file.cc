#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = os_error(path, "cannot create temporary file");
    return false;
  }
  bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) *error = os_error(temp, "cannot write");
  if (::close(fd) != 0 && ok) {
    *error = os_error(temp, "cannot close");
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = os_error(path, "cannot replace");
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

FileRead read_whole_file(const std::string& path, size_t max_size, std::vector<uint8_t>* bytes,
                         std::string* error) {
  bytes->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::kMissing;
    *error = os_error(path, "cannot open");
    return FileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    ::close(fd);
    return FileRead::kFailed;
  }
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    *error = path + ": too large (" + std::to_string(st.st_size) + " bytes, at most " +
             std::to_string(max_size) + ")";
    ::close(fd);
    return FileRead::kFailed;
  }
  bytes->resize(max_size + 1);
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = os_error(path, "cannot read");
      ::close(fd);
      bytes->clear();
      return FileRead::kFailed;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done > max_size) {
    *error = path + ": too large (more than " + std::to_string(max_size) + " bytes)";
    bytes->clear();
    return FileRead::kFailed;
  }
  bytes->resize(done);
  return FileRead::kOk;
}

}  // namespace kvx
