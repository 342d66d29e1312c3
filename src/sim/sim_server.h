#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "sim/virtual_driver.h"

namespace kvx::sim {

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

/// Limits of a server.
struct ServeLimits {
  size_t max_connections = 256;    // a connection past this is closed at once
  size_t max_backlog = 64 * 1024;  // answered bytes a client may leave unread before it is dropped
  uint32_t accept_backoff_ms = 100;  // pause of accepting when out of descriptors
  int send_buffer = 0;  // system buffer for each client's answers; 0: the system's default
};

/// Serves a board set over the remote wire protocol from one event loop. One request is served
/// at a time, so concurrent clients are serialised per transaction, taking turns; each connection
/// is its own port instance (its own fault counts) of boards whose answers everyone shares. A
/// connection that sends an unknown op, stops part way through a request, or leaves too many
/// answers unread is closed; the server goes on.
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
