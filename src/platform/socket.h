#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace kvx {

#ifdef _WIN32
/// Whether Unix sockets can be used here (connect_unix and listen_unix refuse them otherwise).
inline constexpr bool kUnixSockets = false;

/// A Winsock SOCKET: not a descriptor, and closed with closesocket.
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET

/// Owns one socket and closes it when it goes.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SocketHandle socket) : socket_(socket) {}
  ~UniqueSocket() { reset(); }
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) reset(std::exchange(other.socket_, kNoSocket));
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  SocketHandle get() const { return socket_; }
  bool valid() const { return socket_ != kNoSocket; }
  /// Closes the socket held (if any) and takes `socket`.
  void reset(SocketHandle socket = kNoSocket);

 private:
  SocketHandle socket_ = kNoSocket;
};
#else
inline constexpr bool kUnixSockets = true;

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
using UniqueSocket = UniqueFd;
#endif

/// No deadline: wait as long as it takes.
inline constexpr int kNoTimeout = -1;

enum class SocketRead {
  kOk,         // every byte asked for arrived
  kClosed,     // the peer closed before the first byte
  kTruncated,  // the peer closed part way
  kFailed,     // an error of the connection
  kTimedOut,   // the deadline passed first
};

/// What one non-blocking read or write did.
enum class SocketIo {
  kDone,        // some bytes moved (the count says how many)
  kWouldBlock,  // nothing can move now
  kClosed,      // the peer closed (reads only)
  kFailed,
};

/// One connected stream socket (Unix or TCP; TCP only on Windows), closed when the object goes.
/// The blocking calls wait at most the socket's timeout each.
class StreamSocket {
 public:
  StreamSocket() = default;
  explicit StreamSocket(UniqueSocket fd) : fd_(std::move(fd)) {}

  bool connected() const { return fd_.valid(); }
  SocketHandle fd() const { return fd_.get(); }
  void close() { fd_.reset(); }
  /// Deadline of each later blocking call, in milliseconds; kNoTimeout waits as long as it takes.
  void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }

  [[nodiscard]] SocketRead read_exact(std::span<uint8_t> bytes);
  /// Writes every byte; a peer that went away is a failure, never a signal. False also when
  /// the deadline passes first (write_timed_out tells).
  [[nodiscard]] bool write_all(std::span<const uint8_t> bytes);
  bool write_timed_out() const { return write_timed_out_; }
  /// Tells the peer nothing more will be sent, keeping the reading side open.
  void shutdown_write();

  /// For event loops: the socket never blocks after this; use read_now and write_now.
  [[nodiscard]] bool set_nonblocking();
  /// Caps what the system buffers for sending (0: its default).
  void set_send_buffer(int bytes);
  [[nodiscard]] SocketIo read_now(std::span<uint8_t> bytes, size_t* count);
  [[nodiscard]] SocketIo write_now(std::span<const uint8_t> bytes, size_t* count);

  /// The TCP peer as a numeric address and port ("127.0.0.1:5000", "[::1]:5000"), whatever name
  /// it was reached by; false for a Unix socket or one that is not connected.
  [[nodiscard]] bool peer_address(std::string* address) const;

 private:
  UniqueSocket fd_;
  int timeout_ms_ = kNoTimeout;
  bool write_timed_out_ = false;
};

/// HOST:PORT as people and keys read it: an IPv6 address (a host with a colon) in brackets, so that
/// its colons stay apart from the port's ("[::1]:5000").
[[nodiscard]] std::string host_port_text(std::string_view host, std::string_view port);

/// The numeric address and port a connection reached, as host_port_text writes them. An IPv4
/// address reached over IPv6 ("::ffff:127.0.0.1") is written as that IPv4 address, so that one
/// server is named alike however it was reached.
[[nodiscard]] std::string peer_text(std::string_view numeric_host, std::string_view port);

/// Connecting waits at most `timeout_ms` in all; the socket keeps that timeout for its later
/// calls. When it fails, `timed_out` (if given) tells whether the time ran out. Unix sockets are
/// refused on Windows.
[[nodiscard]] bool connect_unix(const std::string& path, StreamSocket* socket, std::string* error,
                                int timeout_ms = kNoTimeout, bool* timed_out = nullptr);
/// HOST is a name or a numeric address (an IPv6 one without brackets); its addresses are tried in
/// turn within the one timeout.
[[nodiscard]] bool connect_tcp(const std::string& host, uint16_t port, StreamSocket* socket,
                               std::string* error, int timeout_ms = kNoTimeout,
                               bool* timed_out = nullptr);

/// What the Unix socket file at `path` is, however the path is spelled (a link to it, "./",
/// doubled slashes): its device and inode as "DEV:INODE". False when it is not a socket (or on
/// Windows, which has none).
[[nodiscard]] bool socket_file_identity(const std::string& path, std::string* identity,
                                        std::string* error);

enum class Accept {
  kOk,
  kNone,       // no connection is waiting
  kExhausted,  // out of descriptors or memory: back off before trying again
  kFailed,
};

/// A listening socket that never blocks. A Unix listener (not on Windows) removes its socket file
/// when it goes, if the path still names the socket it made.
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  /// Takes the place of a stale socket (one where nothing listens), and refuses a path where a
  /// server answers or that holds anything but a socket.
  [[nodiscard]] bool listen_unix(const std::string& path, std::string* error);
  /// Binds 127.0.0.1 only. Port 0 picks a free port; `port()` tells which.
  [[nodiscard]] bool listen_tcp_loopback(uint16_t port, std::string* error);

  /// Takes the next waiting connection, set non-blocking.
  [[nodiscard]] Accept accept(StreamSocket* socket, std::string* error);

  SocketHandle fd() const { return fd_.get(); }
  uint16_t port() const { return port_; }
  void close();

 private:
  UniqueSocket fd_;
  uint16_t port_ = 0;
  std::string unix_path_;
  std::string unix_identity_;  // socket_file_identity of the file made at unix_path_
};

/// A self-pipe (on Windows a loopback connection, as only sockets can be waited for) that wakes a
/// waiting loop: from another thread, or from the stop signals.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  bool ok() const { return read_fd_.valid(); }
  SocketHandle fd() const { return read_fd_.get(); }
  void notify();

 private:
  friend bool install_stop_signals(Wakeup& wakeup);
  UniqueSocket read_fd_;
  UniqueSocket write_fd_;
};

/// Makes SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and closing the console) notify
/// `wakeup` instead of ending the process, and makes writes to a closed socket fail instead of
/// raising SIGPIPE. For servers; called once per process.
[[nodiscard]] bool install_stop_signals(Wakeup& wakeup);

/// One descriptor of an event loop's wait: what it waits for, and what happened.
struct PollEntry {
  SocketHandle fd = kNoSocket;  // kNoSocket: skipped
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // also set when the peer hung up or the descriptor failed
  bool writable = false;
};

/// Waits until an entry is ready or `timeout_ms` passes (kNoTimeout: no limit). False on an error
/// other than an interruption; an interruption returns true with nothing marked.
[[nodiscard]] bool wait_ready(std::span<PollEntry> entries, int timeout_ms);

}  // namespace kvx
