#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace kvx {

bool FileLock::acquire(const std::string& path, FileLock* lock, std::string* error) {
  lock->release();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    *error = path + ": cannot open lock file: " + std::strerror(errno);
    return false;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    *error = path + ": cannot lock: " + std::strerror(errno);
    return false;
  }
  lock->fd_ = std::move(fd);
  return true;
}

}  // namespace kvx
