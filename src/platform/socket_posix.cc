/*
 * Implements the socket layer with POSIX calls: connected stream sockets over Unix paths or TCP,
 * non-blocking listeners, a self-pipe wakeup, stop-signal handlers and a poll-based wait.
 * Connecting is bounded by the send timeout the kernel applies to a blocking connect, while event
 * loops switch sockets to non-blocking and use read_now, write_now and wait_ready. A Unix listener
 * records the device and inode of the file it bound, and on close removes the file only if they
 * still match. The signal handler and Wakeup share g_stop_fd: install_stop_signals needs a Wakeup
 * whose pipe opened, and that Wakeup's destructor detaches the handler before its descriptors
 * close.
 */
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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/path_error.h"

namespace kvx {

namespace {

// How many pending connections the kernel may queue for each listener before accept takes them.
constexpr int kBacklog = 64;

// Reads errno at once, so it must be called before any other call can overwrite it.
std::string os_error(const std::string& what) {
  return errno_error(what, errno);
}

// Zeroes the address first, so the copied path is always followed by a NUL, and the limit leaves
// room for it. With a 108-byte sun_path, for example, a path may hold at most 107 characters. An
// empty path is refused as well.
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

// Reads the status flags and writes them back with `flag` added, so flags that are already set
// stay set. Returns false when either fcntl fails.
bool set_flag(int fd, int flag) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | flag) == 0;
}

// Bounds a blocking connect (both socket families honour the send timeout there).
void set_connect_timeout(int fd, int timeout_ms) {
  if (timeout_ms < 0) return;
  timeout_ms = std::max(timeout_ms, 1);  // a zero timeout would mean none
  // For example, 1500 ms becomes 1 second and 500000 microseconds.
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

// The write end of the stop-signal pipe, for the handler. Per process: a signal handler reaches
// nothing but process-wide state, and the signal is the process's.
volatile sig_atomic_t g_stop_fd = -1;

// Touches only write and errno, since the handler can interrupt any code. errno is saved and
// restored so the interrupted code does not see the write's result. The pipe is non-blocking, so a
// full pipe makes the write fail quietly; the unread bytes already in it wake the loop anyway.
void on_stop_signal(int) {
  int saved = errno;
  if (g_stop_fd >= 0) {
    char byte = 1;
    (void)!::write(g_stop_fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

void StreamSocket::shutdown_write() {
  if (fd_.valid()) (void)::shutdown(fd_.get(), SHUT_WR);
}

bool StreamSocket::set_nonblocking() {
  return fd_.valid() && set_flag(fd_.get(), O_NONBLOCK);
}

void StreamSocket::set_send_buffer(int bytes) {
  if (fd_.valid() && bytes > 0) {
    (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
  }
}

// MSG_DONTWAIT makes this one call non-blocking even on a socket left blocking, and EINTR is
// retried. On kDone, *count holds the bytes read, which may be fewer than were asked for.
SocketIo StreamSocket::read_now(std::span<uint8_t> bytes, size_t* count) {
  *count = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n > 0) {
      *count = static_cast<size_t>(n);
      return SocketIo::kDone;
    }
    // recv returns 0 for an empty buffer whatever the peer did, so only a non-empty read that
    // returns 0 means the peer closed.
    if (n == 0) return bytes.empty() ? SocketIo::kDone : SocketIo::kClosed;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::kWouldBlock : SocketIo::kFailed;
  }
}

SocketIo StreamSocket::write_now(std::span<const uint8_t> bytes, size_t* count) {
  *count = 0;
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure without raising SIGPIPE,
    // even if install_stop_signals was never called.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      *count = static_cast<size_t>(n);
      return SocketIo::kDone;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::kWouldBlock : SocketIo::kFailed;
  }
}

namespace {

// A connect that ran out of time (the send timeout bounds it): a listener whose queue stays full
// (Unix), or a peer that never completed the handshake (TCP).
bool connect_timed_out(int code) {
  return code == EAGAIN || code == EINPROGRESS || code == ETIMEDOUT;
}

// Milliseconds left of `timeout_ms` since `start`; kNoTimeout without a limit.
int time_left(int timeout_ms, uint32_t start) {
  if (timeout_ms < 0) return kNoTimeout;
  // Unsigned subtraction keeps the elapsed time right across a tick wrap: a start of 0xFFFFFF00
  // and a now of 0x100 give 512. With a 2000 ms limit, 1500 ms spent leaves 500, and 2500 ms spent
  // leaves 0.
  const uint32_t spent = platform_tick_ms() - start;
  return spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
}

std::string timed_out_error(const std::string& what) {
  return errno_error(what, ETIMEDOUT);
}

// Whether a server answers on the Unix socket at `address`: false with an empty error when the
// socket is stale (nothing listens), false with the reason when it cannot tell.
bool server_answers(const sockaddr_un& address, std::string* error) {
  error->clear();
  // The probe is non-blocking, so a listener with a full queue fails at once with EAGAIN instead
  // of making the probe wait for room.
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.valid()) {
    *error = os_error("socket");
    return false;
  }
  int c;
  do {
    c = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (c != 0 && errno == EINTR);
  // A full queue is a server too, only a busy one.
  if (c == 0 || errno == EAGAIN) return true;
  // ECONNREFUSED (nothing listens) and ENOENT (the file went away) both mean the socket is stale,
  // so the error stays empty. Any other code leaves the answer unknown and is reported.
  if (errno != ECONNREFUSED && errno != ENOENT) *error = os_error(address.sun_path);
  return false;
}

}  // namespace

bool connect_unix(const std::string& path, StreamSocket* socket, std::string* error, int timeout_ms,
                  bool* timed_out) {
  // Closes any earlier connection first, so on failure *socket is left not connected.
  socket->close();
  if (timed_out != nullptr) *timed_out = false;
  sockaddr_un address;
  if (!fill_unix_address(path, &address, error)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    *error = os_error("socket");
    return false;
  }
  // With no timeout nothing is installed, and connect blocks as long as the system lets it.
  set_connect_timeout(fd.get(), timeout_ms);
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == EINTR) continue;
    // Without a timeout these codes are reported as ordinary errors, never as a timeout.
    if (timeout_ms >= 0 && connect_timed_out(errno)) {
      if (timed_out != nullptr) *timed_out = true;
      *error = timed_out_error(path);
    } else {
      *error = os_error(path);
    }
    return false;
  }
  *socket = StreamSocket(std::move(fd));
  socket->set_timeout_ms(timeout_ms);
  return true;
}

bool connect_tcp(const std::string& host, uint16_t port, StreamSocket* socket, std::string* error,
                 int timeout_ms, bool* timed_out) {
  socket->close();
  if (timed_out != nullptr) *timed_out = false;
  // One clock start covers both resolving and connecting, so every address shares the single
  // timeout_ms.
  const uint32_t start = platform_tick_ms();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = path_error(host, ::gai_strerror(rc));
    return false;
  }
  // The preset error is what remains when no address can even be tried. Each failed connect
  // replaces it, so the final error names the last address's failure.
  const std::string where = host_port_text(host, service);
  *error = where + ": no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Each address gets only what is left of the total, and no address is tried once the total is
    // spent.
    const int left = time_left(timeout_ms, start);
    if (left == 0) {
      if (timed_out != nullptr) *timed_out = true;
      *error = timed_out_error(where);
      break;
    }
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    // An address whose family cannot be opened is skipped, and the previous error is kept.
    if (!fd.valid()) continue;
    set_connect_timeout(fd.get(), left);
    int c;
    do {
      c = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
    } while (c != 0 && errno == EINTR);
    if (c == 0) {
      *socket = StreamSocket(std::move(fd));
      socket->set_timeout_ms(timeout_ms);
      ::freeaddrinfo(found);
      return true;
    }
    if (timeout_ms >= 0 && connect_timed_out(errno)) {
      // The time is spent: another address of the host would only wait again.
      if (timed_out != nullptr) *timed_out = true;
      *error = timed_out_error(where);
      break;
    }
    *error = os_error(where);
  }
  ::freeaddrinfo(found);
  return false;
}

bool StreamSocket::peer_address(std::string* address) const {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  // The family check turns away Unix peers, and getpeername fails on a socket that is not
  // connected.
  if (!fd_.valid() || ::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
    return false;
  }
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags give the address and port as digits and never as a looked-up name, so
  // peer_text gets the same text however the host was named.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof(host), service,
                    sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  *address = peer_text(host, service);
  return true;
}

bool socket_file_identity(const std::string& path, std::string* identity, std::string* error) {
  // stat follows links, so every spelling of a path to the same socket gives the same DEV:INODE.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = os_error(path);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = path + ": not a socket";
    return false;
  }
  *identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return true;
}

Listener::~Listener() {
  close();
}

void Listener::close() {
  // Removed while still listening, so that no other server takes the file for a stale one and
  // loses it; and only if it is still the socket made here.
  if (!unix_path_.empty()) {
    std::string identity;
    std::string error;
    if (socket_file_identity(unix_path_, &identity, &error) && identity == unix_identity_) {
      ::unlink(unix_path_.c_str());
    }
    unix_path_.clear();
    unix_identity_.clear();
  }
  fd_.reset();
}

bool Listener::listen_unix(const std::string& path, std::string* error) {
  close();
  sockaddr_un address;
  if (!fill_unix_address(path, &address, error)) return false;
  struct stat st {};
  // lstat, not stat, so a link at the path is seen as a link. When lstat fails because nothing is
  // there, control goes straight to bind.
  if (::lstat(path.c_str(), &st) == 0) {
    // Binding does not follow a link, and a stale socket's removal would remove the link.
    if (S_ISLNK(st.st_mode)) {
      *error = path + ": is a symbolic link";
      return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + ": exists and is not a socket";
      return false;
    }
    if (server_answers(address, error)) {
      *error = path + ": a server is already listening there";
      return false;
    }
    // server_answers could not tell whether a server listens, so the file is kept and its error is
    // returned.
    if (!error->empty()) return false;
    ::unlink(path.c_str());  // left behind by a server that did not stop cleanly
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *error = os_error("socket");
    return false;
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.get(), kBacklog) != 0) {
    *error = os_error(path);
    return false;
  }
  std::string identity;
  // Records the identity of the file just bound, for close to check later. If it cannot be read,
  // the file is removed and fd closes as it leaves scope.
  if (!socket_file_identity(path, &identity, error)) {
    ::unlink(path.c_str());
    return false;
  }
  // The members are set only after every step has worked, so any failure leaves the listener as
  // closed by the close() at the top.
  fd_ = std::move(fd);
  unix_path_ = path;
  unix_identity_ = identity;
  return true;
}

bool Listener::listen_tcp_loopback(uint16_t port, std::string* error) {
  close();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *error = os_error("socket");
    return false;
  }
  // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in TIME_WAIT.
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // getsockname reads back the bound address, which carries the port the system chose when `port`
  // is 0.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.get(), kBacklog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = os_error("127.0.0.1:" + std::to_string(port));
    return false;
  }
  fd_ = std::move(fd);
  port_ = ntohs(address.sin_port);
  return true;
}

Accept Listener::accept(StreamSocket* socket, std::string* error) {
  for (;;) {
    // accept4 makes the new socket close-on-exec and non-blocking in the same call, so there is no
    // moment when it lacks either.
    UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.valid()) {
      *socket = StreamSocket(std::move(fd));
      return Accept::kOk;
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
      // The client gave up before we took it.
      case ECONNABORTED:
        return Accept::kNone;
      // A lack of descriptors or memory can clear once other connections close, so the caller
      // backs off instead of giving up.
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        *error = os_error("accept");
        return Accept::kExhausted;
      default:
        *error = os_error("accept");
        return Accept::kFailed;
    }
  }
}

Wakeup::Wakeup() {
  int fds[2];
  // Both ends are non-blocking: a full pipe drops a notification instead of stalling notify() or a
  // signal handler. If pipe2 fails, both ends stay invalid and ok() is false.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_fd_.reset(fds[0]);
    write_fd_.reset(fds[1]);
  }
}

Wakeup::~Wakeup() {
  // Detaches the handler before the members close write_fd_, so a later signal does not write to a
  // closed descriptor or to one reused for something else.
  if (g_stop_fd == write_fd_.get()) g_stop_fd = -1;
}

void Wakeup::notify() {
  if (!write_fd_.valid()) return;
  char byte = 1;
  (void)!::write(write_fd_.get(), &byte, 1);
}

bool install_stop_signals(Wakeup& wakeup) {
  if (!wakeup.ok()) return false;
  // Set before the handlers are installed, so the very first signal already finds the pipe.
  g_stop_fd = wakeup.write_fd_.get();
  // sa_flags stays 0, so there is no SA_RESTART. A signal makes blocking calls fail with EINTR,
  // and the loops here retry on that; wait_ready returns true with nothing marked.
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  struct sigaction ignore {};
  // SIGPIPE is ignored for the whole process, so writes that lack MSG_NOSIGNAL also fail with
  // EPIPE instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGINT, &action, nullptr) == 0 &&
         ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool wait_ready(std::span<PollEntry> entries, int timeout_ms) {
  // polled[i] mirrors entries[i]. poll ignores a negative descriptor, so entries set to kNoSocket
  // get no events.
  std::vector<pollfd> polled(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    PollEntry& e = entries[i];
    e.readable = e.writable = false;
    polled[i] = {e.fd,
                 static_cast<short>((e.want_read ? POLLIN : 0) | (e.want_write ? POLLOUT : 0)), 0};
  }
  const int n = ::poll(polled.data(), polled.size(), timeout_ms);
  // An interruption counts as success with every entry left unmarked; any other failure returns
  // false.
  if (n < 0) return errno == EINTR;
  for (size_t i = 0; i < entries.size(); ++i) {
    const short r = polled[i].revents;
    // Hang-up, error and invalid-descriptor results count as readable, so the loop's next read
    // reports the close or the failure.
    entries[i].readable = (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    entries[i].writable = (r & POLLOUT) != 0;
  }
  return true;
}

}  // namespace kvx
