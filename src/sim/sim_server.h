#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "sim/virtual_driver.h"

namespace kvx::sim {

/// The server's copy of the wire protocol, apart from the client's on purpose, so that each side
/// is checked against the fixed protocol rather than against the other.
/// Remote wire protocol (stream socket, request then response, integers little-endian):
///   request:  op (1 byte), 3 zero bytes, arg (u32); op 'T' adds the 255-byte pass-through request
///   response: result (i32), value (u32); op 'T' adds the 255-byte response buffer
///   'V' arg 0           -> 0 / driver version
///   'N' arg controller  -> 0 / enclosure count (0xFFFFFFFF failed)
///   'T' arg 0           -> 0 done or nonzero failed / returned count, then the buffer
namespace wire {
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kResponseHeaderSize = 8;
inline constexpr uint8_t kOpVersion = 'V';
inline constexpr uint8_t kOpCount = 'N';
inline constexpr uint8_t kOpTransaction = 'T';
}  // namespace wire

/// How long a connection may go without a request before it is closed, by default. Longer than
/// any pause a tool takes between two requests (its longest waits are a mode switch of 10 s and
/// 30 s for another process's exchange), so only clients that went quiet are dropped.
inline constexpr uint32_t kDefaultIdleSeconds = 60;

/// How long one request may take to arrive whole, from its first byte, by default. A tool sends
/// each request in one write, so only a client that trickles its bytes (to keep its place without
/// being idle) comes near it.
inline constexpr uint32_t kDefaultRequestSeconds = 5;

/// Longest hold of a board between a connection's write and its read. It must outlast the longest
/// settle delay a tool takes between the two (10 s, after the firmware announcement); it ends
/// sooner at the read, or when the connection closes.
inline constexpr uint32_t kExchangeHoldMs = 15000;

/// Limits of a server.
struct ServeLimits {
  size_t max_connections = 256;    // a connection past this is closed at once
  size_t max_backlog = 64 * 1024;  // answered bytes a client may leave unread before it is dropped
  uint32_t accept_backoff_ms = 100;  // pause of accepting when out of descriptors
  int send_buffer = 0;  // system buffer for each client's answers; 0: the system's default
  uint32_t idle_ms = kDefaultIdleSeconds * 1000;        // a connection quiet this long is closed
  uint32_t request_ms = kDefaultRequestSeconds * 1000;  // a request not whole this long: closed
  uint32_t hold_ms = kExchangeHoldMs;
  uint32_t lock_retry_ms = 5;  // how soon a request waiting for a held board tries again
  bool exchange_hold = true;   // off only in tests that show what the hold prevents
};

/// Serves a board set over the remote wire protocol from one event loop. One request is served
/// at a time, so concurrent clients are serialised per transaction, taking turns; each connection
/// is its own port instance (its own fault counts) of boards whose answers everyone shares.
///
/// A connection's frame written to a board takes that board's exchange lock, the one in-process
/// (`sim:`) tools take, until the same connection reads the board's answer, writes to another
/// board, closes, or holds it past hold_ms (a frame that restarts the MCU, read by nobody, holds
/// it only for its own turn): so every tool on one state directory keeps every other out of its
/// exchange, however it reaches the board. A request for a board someone else
/// holds waits, tried again every lock_retry_ms, while others are served; the loop never blocks
/// on a lock.
///
/// A connection that sends an unknown op, stops part way through a request, takes longer than
/// request_ms from a request's first byte to its last, leaves too many answers unread, or sends
/// nothing for idle_ms (while holding no board) is closed; the server goes on. The time between
/// requests, a board's hold included, counts only against idle_ms.
class SimServer {
 public:
  explicit SimServer(DriverOptions options, ServeLimits limits = {})
      : options_(std::move(options)), limits_(limits) {}

  [[nodiscard]] bool listen_unix(const std::string& path, std::string* error);
  [[nodiscard]] bool listen_tcp(uint16_t port, std::string* error);
  uint16_t port() const { return listener_.port(); }

  /// Serves until `stop` is notified.
  [[nodiscard]] bool run(Wakeup& stop, std::string* error);

 private:
  DriverOptions options_;
  ServeLimits limits_;
  Listener listener_;
};

}  // namespace kvx::sim
