#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace kvx {

namespace {

constexpr int kSendTimeoutSeconds = 5;
constexpr int kBacklog = 16;

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool fill_unix_address(const std::string& path, sockaddr_un* address, std::string* error) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) {
    *error = path + ": socket path must be 1 to " + std::to_string(sizeof(address->sun_path) - 1) +
             " characters";
    return false;
  }
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// The write end of the stop-signal pipe, for the handler.
volatile sig_atomic_t g_stop_fd = -1;

void on_stop_signal(int) {
  int saved = errno;
  if (g_stop_fd >= 0) {
    char byte = 1;
    (void)!::write(g_stop_fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StreamSocket::~StreamSocket() {
  close();
}

StreamSocket::StreamSocket(StreamSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void StreamSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

SocketRead StreamSocket::read_exact(std::span<uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    long n = read_some(bytes.subspan(done));
    if (n < 0) return SocketRead::kFailed;
    if (n == 0) return done == 0 ? SocketRead::kClosed : SocketRead::kTruncated;
    done += static_cast<size_t>(n);
  }
  return SocketRead::kOk;
}

long StreamSocket::read_some(std::span<uint8_t> bytes) {
  if (fd_ < 0) return -1;
  if (bytes.empty()) return 0;
  for (;;) {
    ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool StreamSocket::write_all(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void StreamSocket::shutdown_write() {
  if (fd_ >= 0) (void)::shutdown(fd_, SHUT_WR);
}

bool connect_unix(const std::string& path, StreamSocket* socket, std::string* error) {
  socket->close();
  sockaddr_un address;
  if (!fill_unix_address(path, &address, error)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = os_error("socket");
    return false;
  }
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == EINTR) continue;
    *error = os_error(path);
    ::close(fd);
    return false;
  }
  *socket = StreamSocket(fd);
  return true;
}

bool connect_tcp(const std::string& host, uint16_t port, StreamSocket* socket, std::string* error) {
  socket->close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = host + ": " + ::gai_strerror(rc);
    return false;
  }
  *error = host + ":" + service + ": no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int c;
    do {
      c = ::connect(fd, a->ai_addr, a->ai_addrlen);
    } while (c != 0 && errno == EINTR);
    if (c == 0) {
      *socket = StreamSocket(fd);
      ::freeaddrinfo(found);
      return true;
    }
    *error = os_error(host + ":" + service);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return false;
}

Listener::~Listener() {
  close();
}

void Listener::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!unix_path_.empty()) {
    ::unlink(unix_path_.c_str());
    unix_path_.clear();
  }
}

bool Listener::listen_unix(const std::string& path, std::string* error) {
  close();
  sockaddr_un address;
  if (!fill_unix_address(path, &address, error)) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + ": exists and is not a socket";
      return false;
    }
    ::unlink(path.c_str());  // left behind by a server that did not stop cleanly
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = os_error("socket");
    return false;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    *error = os_error(path);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  unix_path_ = path;
  return true;
}

bool Listener::listen_tcp_loopback(uint16_t port, std::string* error) {
  close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = os_error("socket");
    return false;
  }
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, kBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = os_error("127.0.0.1:" + std::to_string(port));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  port_ = ntohs(address.sin_port);
  return true;
}

bool Listener::accept(StreamSocket* socket, std::string* error) {
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      timeval timeout{kSendTimeoutSeconds, 0};
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
      *socket = StreamSocket(fd);
      return true;
    }
    if (errno == EINTR) continue;
    *error = os_error("accept");
    return false;
  }
}

Wakeup::Wakeup() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
}

Wakeup::~Wakeup() {
  if (g_stop_fd == write_fd_) g_stop_fd = -1;
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

void Wakeup::notify() {
  if (write_fd_ < 0) return;
  char byte = 1;
  (void)!::write(write_fd_, &byte, 1);
}

bool install_stop_signals(Wakeup& wakeup) {
  if (!wakeup.ok()) return false;
  g_stop_fd = wakeup.write_fd_;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGINT, &action, nullptr) == 0 &&
         ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool wait_readable(std::span<const int> fds, std::span<bool> ready) {
  std::vector<pollfd> polled(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i], POLLIN, 0};
  for (bool& r : ready) r = false;
  int n = ::poll(polled.data(), polled.size(), -1);
  if (n < 0) return errno == EINTR;
  for (size_t i = 0; i < fds.size() && i < ready.size(); ++i) {
    ready[i] = (polled[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

}  // namespace kvx
