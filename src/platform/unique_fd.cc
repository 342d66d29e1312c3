#include "platform/unique_fd.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kvx {

namespace {

// C runtime descriptors on Windows too: files are opened as handles and wrapped by
// _open_osfhandle, so every reader sees the same descriptor interface.
int close_fd(int fd) {
#ifdef _WIN32
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) close_fd(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return close_fd(std::exchange(fd_, -1));
}

}  // namespace kvx
