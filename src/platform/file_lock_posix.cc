#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvx {

namespace {

std::string os_error(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Makes `path` a directory only this user can use, or checks that it already is one.
bool private_directory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = os_error(path, "cannot create directory");
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *error = os_error(path, "cannot inspect");
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = path + ": not a private directory of this user";
    return false;
  }
  return true;
}

}  // namespace

bool FileLock::open(const std::string& path, unsigned mode, std::string* error) {
  release();
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd_.valid()) {
    *error = os_error(path, "cannot open lock file");
    return false;
  }
  path_ = path;
  return true;
}

bool FileLock::lock(std::string* error) {
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    *error = os_error(path_, "cannot lock");
    return false;
  }
  held_ = true;
  return true;
}

LockWait FileLock::try_lock(std::string* error) {
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return LockWait::kHeld;
  }
  if (errno == EWOULDBLOCK || errno == EINTR) return LockWait::kBusy;
  *error = os_error(path_, "cannot lock");
  return LockWait::kFailed;
}

void FileLock::unlock() {
  if (held_) (void)::flock(fd_.get(), LOCK_UN);
  held_ = false;
}

bool FileLock::read_record(size_t offset, std::span<uint8_t> bytes, std::string* error) const {
  std::fill(bytes.begin(), bytes.end(), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = os_error(path_, "cannot read");
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileLock::write_record(size_t offset, std::span<const uint8_t> bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = os_error(path_, "cannot write");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool user_lock_directory(std::string* directory, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  if (runtime != nullptr && runtime[0] == '/') {
    path = std::string(runtime) + "/kvx";
  } else {
    path = "/tmp/kvx-" + std::to_string(::geteuid());
  }
  if (!private_directory(path, error)) return false;
  *directory = path;
  return true;
}

}  // namespace kvx
