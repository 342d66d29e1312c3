/*
 * Implements the socket layer with Winsock: TCP stream sockets, loopback listeners, a wakeup built
 * from a loopback connection, a console-event handler and a WSAPoll wait; the Unix-socket calls
 * only report that Windows has no Unix sockets. set_up makes each socket that passes through it
 * non-blocking and non-inheritable, so a blocking connect is done as a non-blocking one that
 * select waits on. Winsock starts on the first connect_tcp or listen_tcp_loopback, and a Wakeup
 * reaches it through its own listener. The console handler and Wakeup share the atomic
 * g_stop_socket: install_stop_signals sets it, and the destructor of the Wakeup it names clears
 * it.
 */
#include "platform/socket.h"

#include <winsock2.h>
// winsock2.h first: the others build on it.
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "platform/clock.h"
#include "platform/path_error.h"

namespace kvx {

namespace {

// How many pending connections Winsock may queue for each listener before accept takes them.
constexpr int kBacklog = 64;
// Setting up a wakeup's loopback connection takes no time unless something is badly wrong.
constexpr int kWakeupSetupMs = 5000;

// Winsock is started once per process and left running until it ends.
bool winsock_ready() {
  // A function-local static is initialised only once, even when several threads call at the same
  // time, so WSAStartup runs at most once. A failure is remembered and never retried.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// The system's text for a Winsock or Win32 error code.
std::string os_error(const std::string& what, int code) {
  // FormatMessageA writes at most sizeof(text) characters and returns how many. It returns 0 when
  // the system has no text for the code.
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, sizeof(text), nullptr);
  // Trailing line breaks, spaces and periods are trimmed so the text fits inside a longer message.
  // For example, a message ending in ".\r\n" loses those three characters.
  while (n > 0 &&
         (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) {
    --n;
  }
  if (n == 0) return path_error(what, "error " + std::to_string(code));
  return path_error(what, std::string_view(text, n));
}

std::string os_error(const std::string& what) {
  // Reads the last Winsock error at once, before another call can replace it.
  return os_error(what, WSAGetLastError());
}

std::string no_unix_sockets(const std::string& path, const char* instead) {
  return path + ": Unix sockets are not supported on Windows; use " + instead;
}

// Every socket is non-blocking, so that the blocking calls, which wait for it themselves, never
// outlast their deadline; and no child process inherits it.
bool set_up(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0 &&
         SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

UniqueSocket new_socket(int family, int type, int protocol) {
  // On failure socket returns INVALID_SOCKET, which equals kNoSocket, so valid() is then false.
  UniqueSocket s(socket(family, type, protocol));
  // A socket that cannot be set up is closed at once and returned invalid.
  if (s.valid() && !set_up(s.get())) s.reset();
  return s;
}

// Waits for a connect started on a non-blocking socket. select, unlike WSAPoll on older systems,
// reports a refused connection.
int finish_connect(SOCKET s, int timeout_ms) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // For example, 2500 ms becomes 2 seconds and 500000 microseconds. A negative timeout passes a
  // null pointer, so select waits without limit.
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores select's first argument. A failed connect shows up in the except set and a
  // finished one in the write set.
  const int n = select(0, nullptr, &writable, &failed, timeout_ms < 0 ? nullptr : &timeout);
  if (n == SOCKET_ERROR) return WSAGetLastError();
  // When no socket is ready within the time, this returns WSAETIMEDOUT, the code connect_tcp
  // treats as a passed deadline.
  if (n == 0) return WSAETIMEDOUT;
  int code = 0;
  int length = sizeof(code);
  // SO_ERROR holds the outcome of the connect: 0 when connected, otherwise the reason it failed.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) != 0) {
    return WSAGetLastError();
  }
  return code;
}

// 0 when connected within the time, else the error code.
int connect_within(SOCKET s, const sockaddr* address, int length, int timeout_ms) {
  // While a non-blocking connect is in progress it fails with WSAEWOULDBLOCK, and only then is
  // there anything to wait for.
  if (connect(s, address, length) == 0) return 0;
  const int code = WSAGetLastError();
  return code == WSAEWOULDBLOCK ? finish_connect(s, timeout_ms) : code;
}

int clamp_length(size_t size) {
  // Winsock takes lengths as int, so a larger span moves at most INT_MAX bytes per call; the count
  // returned says how many moved.
  return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

// The write end of the wakeup the console handler notifies. Per process: the handler runs on a
// thread of the system's, which reaches nothing but process-wide state.
std::atomic<SocketHandle> g_stop_socket{kNoSocket};

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      // Returning TRUE marks the event as handled, so the default handler does not end the
      // process. With no wakeup installed, FALSE passes the event on.
      const SocketHandle s = g_stop_socket.load();
      if (s == kNoSocket) return FALSE;
      const char byte = 1;
      (void)send(s, &byte, 1, 0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void UniqueSocket::reset(SocketHandle socket) {
  // Resetting to the socket already held keeps it open instead of closing the socket that is kept.
  if (socket_ != kNoSocket && socket_ != socket) (void)closesocket(socket_);
  socket_ = socket;
}

void StreamSocket::shutdown_write() {
  if (fd_.valid()) (void)shutdown(fd_.get(), SD_SEND);
}

bool StreamSocket::set_nonblocking() {
  // Already: every socket here is.
  return fd_.valid();
}

void StreamSocket::set_send_buffer(int bytes) {
  if (fd_.valid() && bytes > 0) {
    (void)setsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                     sizeof(bytes));
  }
}

SocketIo StreamSocket::read_now(std::span<uint8_t> bytes, size_t* count) {
  *count = 0;
  // No flag is passed: the socket was made non-blocking when it went through set_up.
  const int n =
      recv(fd_.get(), reinterpret_cast<char*>(bytes.data()), clamp_length(bytes.size()), 0);
  if (n > 0) {
    *count = static_cast<size_t>(n);
    return SocketIo::kDone;
  }
  // A zero-length receive returns 0 whatever the peer did, so only a non-empty read that returns 0
  // means the peer closed.
  if (n == 0) return bytes.empty() ? SocketIo::kDone : SocketIo::kClosed;
  return WSAGetLastError() == WSAEWOULDBLOCK ? SocketIo::kWouldBlock : SocketIo::kFailed;
}

SocketIo StreamSocket::write_now(std::span<const uint8_t> bytes, size_t* count) {
  *count = 0;
  const int n =
      send(fd_.get(), reinterpret_cast<const char*>(bytes.data()), clamp_length(bytes.size()), 0);
  if (n >= 0) {
    *count = static_cast<size_t>(n);
    return SocketIo::kDone;
  }
  return WSAGetLastError() == WSAEWOULDBLOCK ? SocketIo::kWouldBlock : SocketIo::kFailed;
}

// The timeout is unused: this fails at once, leaving *socket closed and *timed_out false.
bool connect_unix(const std::string& path, StreamSocket* socket, std::string* error, int,
                  bool* timed_out) {
  socket->close();
  if (timed_out != nullptr) *timed_out = false;
  *error = no_unix_sockets(path, "HOST:PORT");
  return false;
}

bool socket_file_identity(const std::string& path, std::string*, std::string* error) {
  *error = no_unix_sockets(path, "HOST:PORT");
  return false;
}

bool StreamSocket::peer_address(std::string* address) const {
  sockaddr_storage peer{};
  int length = sizeof(peer);
  if (!fd_.valid() || getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
    return false;
  }
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof(host), service,
                  sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  *address = peer_text(host, service);
  return true;
}

bool connect_tcp(const std::string& host, uint16_t port, StreamSocket* socket, std::string* error,
                 int timeout_ms, bool* timed_out) {
  socket->close();
  if (timed_out != nullptr) *timed_out = false;
  // The clock starts before Winsock startup and name lookup, so both count against the same
  // timeout as the connects.
  const uint32_t start = platform_tick_ms();
  if (!winsock_ready()) {
    *error = os_error("WSAStartup");
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = os_error(host, rc);
    return false;
  }
  // The preset error is what remains when no address can be tried. Each failed attempt replaces
  // it, so the final error names the last failure.
  const std::string where = host_port_text(host, service);
  *error = where + ": no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // With a 3000 ms limit and 1200 ms spent, 1800 ms are left for this address. With no limit,
    // left stays negative and finish_connect waits without end.
    int left = timeout_ms;
    if (timeout_ms >= 0) {
      const uint32_t spent = platform_tick_ms() - start;
      left = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    // The lambda limits the socket's scope: on failure it closes when the lambda ends, and on
    // success it has already been moved into *socket.
    const int code = [&] {
      if (left == 0) return static_cast<int>(WSAETIMEDOUT);
      UniqueSocket s = new_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (!s.valid()) return WSAGetLastError();
      const int result = connect_within(s.get(), a->ai_addr, static_cast<int>(a->ai_addrlen), left);
      if (result == 0) *socket = StreamSocket(std::move(s));
      return result;
    }();
    if (code == 0) {
      socket->set_timeout_ms(timeout_ms);
      freeaddrinfo(found);
      return true;
    }
    *error = os_error(where, code);
    // A passed deadline stops the loop, whether it was found before trying this address or
    // reported by select.
    if (code == WSAETIMEDOUT) {
      // The time is spent: another address of the host would only wait again.
      if (timed_out != nullptr) *timed_out = true;
      break;
    }
  }
  freeaddrinfo(found);
  return false;
}

Listener::~Listener() {
  close();
}

void Listener::close() {
  // A TCP-only listener has no socket file to remove.
  fd_.reset();
}

bool Listener::listen_unix(const std::string& path, std::string* error) {
  close();
  *error = no_unix_sockets(path, "a TCP port");
  return false;
}

bool Listener::listen_tcp_loopback(uint16_t port, std::string* error) {
  close();
  if (!winsock_ready()) {
    *error = os_error("WSAStartup");
    return false;
  }
  UniqueSocket s = new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (!s.valid()) {
    *error = os_error("socket");
    return false;
  }
  // Windows' SO_REUSEADDR would let another program take the port over: keep it ours alone.
  BOOL one = TRUE;
  (void)setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                   sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(s.get(), kBacklog) != 0 ||
      getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = os_error("127.0.0.1:" + std::to_string(port));
    return false;
  }
  fd_ = std::move(s);
  port_ = ntohs(address.sin_port);
  return true;
}

Accept Listener::accept(StreamSocket* socket, std::string* error) {
  // set_up is applied to the accepted socket as to every other socket here. A socket it fails on
  // is closed when s goes out of scope.
  UniqueSocket s(::accept(fd_.get(), nullptr, nullptr));
  if (s.valid()) {
    if (!set_up(s.get())) {
      *error = os_error("accept");
      return Accept::kFailed;
    }
    *socket = StreamSocket(std::move(s));
    return Accept::kOk;
  }
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
    // The client gave up before we took it.
    case WSAECONNRESET:
      return Accept::kNone;
    // Running out of sockets or buffer space may pass once other connections close, so the caller
    // backs off.
    case WSAEMFILE:
    case WSAENOBUFS:
      *error = os_error("accept");
      return Accept::kExhausted;
    default:
      *error = os_error("accept");
      return Accept::kFailed;
  }
}

Wakeup::Wakeup() {
  // A connection to ourselves over loopback, checked to be ours and no other process's.
  Listener listener;
  std::string error;
  // Port 0 lets the system pick a free loopback port, and this call also starts Winsock, which
  // new_socket below needs. The listener closes when the constructor returns.
  if (!listener.listen_tcp_loopback(0, &error)) return;
  UniqueSocket writer = new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If any step fails, the constructor returns with read_fd_ empty, so ok() is false, and the
  // local sockets close.
  if (!writer.valid() || connect_within(writer.get(), reinterpret_cast<const sockaddr*>(&address),
                                        sizeof(address), kWakeupSetupMs) != 0) {
    return;
  }
  sockaddr_in mine{}, theirs{};
  int mine_length = sizeof(mine), theirs_length = sizeof(theirs);
  // The listener is non-blocking, so wait_ready waits for the incoming connection before accept is
  // called.
  PollEntry waiting{listener.fd(), true, false};
  if (getsockname(writer.get(), reinterpret_cast<sockaddr*>(&mine), &mine_length) != 0 ||
      !wait_ready(std::span(&waiting, 1), kWakeupSetupMs) || !waiting.readable) {
    return;
  }
  UniqueSocket reader(
      ::accept(listener.fd(), reinterpret_cast<sockaddr*>(&theirs), &theirs_length));
  // The accepted peer must be this writer: its address and port must equal what getsockname gave
  // for the writer. A connection from any other process that reached the port is dropped.
  if (!reader.valid() || mine.sin_port != theirs.sin_port ||
      mine.sin_addr.s_addr != theirs.sin_addr.s_addr || !set_up(reader.get())) {
    return;
  }
  // Both ends are kept only after every check has passed.
  read_fd_ = std::move(reader);
  write_fd_ = std::move(writer);
}

Wakeup::~Wakeup() {
  // The compare-exchange clears the shared handle only if it still names this writer, leaving one
  // set by another Wakeup untouched. It completes before the members close write_fd_, so the
  // handler's thread does not send on a closed socket.
  SocketHandle mine = write_fd_.get();
  (void)g_stop_socket.compare_exchange_strong(mine, kNoSocket);
}

void Wakeup::notify() {
  if (!write_fd_.valid()) return;
  const char byte = 1;
  (void)send(write_fd_.get(), &byte, 1, 0);
}

bool install_stop_signals(Wakeup& wakeup) {
  if (!wakeup.ok()) return false;
  // Stored before the handler is registered, so the first event already finds the socket.
  g_stop_socket = wakeup.write_fd_.get();
  // Writes to a closed socket fail with an error here; there is no signal to silence.
  return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

bool wait_ready(std::span<PollEntry> entries, int timeout_ms) {
  // Skipped entries are left out of the call rather than trusted to be ignored.
  std::vector<WSAPOLLFD> polled;
  // index[k] records which entry polled[k] came from, since skipped entries leave gaps.
  std::vector<size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    PollEntry& e = entries[i];
    e.readable = e.writable = false;
    if (e.fd == kNoSocket) continue;
    const SHORT events =
        static_cast<SHORT>((e.want_read ? POLLRDNORM : 0) | (e.want_write ? POLLWRNORM : 0));
    polled.push_back({e.fd, events, 0});
    index.push_back(i);
  }
  if (polled.empty()) {
    // WSAPoll refuses an empty set; waiting on nothing is a pause.
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return true;
  }
  const int n = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeout_ms);
  // Any failure returns false; unlike the POSIX wait, no interruption case is reported as true.
  if (n == SOCKET_ERROR) return false;
  for (size_t k = 0; k < polled.size(); ++k) {
    const SHORT r = polled[k].revents;
    // Hang-up, error and invalid-handle results count as readable, so the next read reports what
    // happened.
    entries[index[k]].readable = (r & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    entries[index[k]].writable = (r & POLLWRNORM) != 0;
  }
  return true;
}

}  // namespace kvx
