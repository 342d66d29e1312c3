#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kvx {

enum class SocketRead {
  kOk,         // every byte asked for arrived
  kClosed,     // the peer closed before the first byte
  kTruncated,  // the peer closed part way
  kFailed,     // an error of the connection
};

/// One connected stream socket (Unix or TCP), closed when the object goes.
class StreamSocket {
 public:
  StreamSocket() = default;
  explicit StreamSocket(int fd) : fd_(fd) {}
  ~StreamSocket();
  StreamSocket(StreamSocket&& other) noexcept;
  StreamSocket& operator=(StreamSocket&& other) noexcept;
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

  [[nodiscard]] SocketRead read_exact(std::span<uint8_t> bytes);
  /// Reads what is there (at least one byte, blocking until then). >0 bytes read, 0 the peer
  /// closed, -1 an error.
  [[nodiscard]] long read_some(std::span<uint8_t> bytes);
  /// Writes every byte; a peer that went away is a failure, never a signal.
  [[nodiscard]] bool write_all(std::span<const uint8_t> bytes);
  /// Tells the peer nothing more will be sent, keeping the reading side open.
  void shutdown_write();

 private:
  int fd_ = -1;
};

[[nodiscard]] bool connect_unix(const std::string& path, StreamSocket* socket, std::string* error);
/// HOST is a name or a numeric address.
[[nodiscard]] bool connect_tcp(const std::string& host, uint16_t port, StreamSocket* socket,
                               std::string* error);

/// A listening socket. A Unix listener removes its socket file when it goes.
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  /// Refuses to replace an existing file that is not a socket.
  [[nodiscard]] bool listen_unix(const std::string& path, std::string* error);
  /// Binds 127.0.0.1 only. Port 0 picks a free port; `port()` tells which.
  [[nodiscard]] bool listen_tcp_loopback(uint16_t port, std::string* error);

  /// Waits for the next connection. A connection's writes give up after a few seconds, so a
  /// peer that stops reading cannot hold a server forever.
  [[nodiscard]] bool accept(StreamSocket* socket, std::string* error);

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  void close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string unix_path_;
};

/// A self-pipe that wakes a waiting loop: from another thread, or from the stop signals.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  bool ok() const { return read_fd_ >= 0; }
  int fd() const { return read_fd_; }
  void notify();

 private:
  friend bool install_stop_signals(Wakeup& wakeup);
  int read_fd_ = -1;
  int write_fd_ = -1;
};

/// Makes SIGINT and SIGTERM notify `wakeup` instead of ending the process, and makes writes to a
/// closed socket fail instead of raising SIGPIPE. For servers; called once per process.
[[nodiscard]] bool install_stop_signals(Wakeup& wakeup);

/// Blocks until at least one descriptor is readable (or has hung up) and marks them in `ready`
/// (same length as `fds`). False on an error other than an interruption; an interruption returns
/// true with nothing marked.
[[nodiscard]] bool wait_readable(std::span<const int> fds, std::span<bool> ready);

}  // namespace kvx
