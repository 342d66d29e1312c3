#pragma once

#include <cstdint>
#include <string>

#include "channel/driver_port.h"
#include "platform/socket.h"

namespace kvx {

/// Where `remote:` in KVX_PORT reaches the virtual board (or any peer of the wire protocol).
struct RemotePortOptions {
  std::string unix_path;  // a Unix socket, or
  std::string host;       // HOST:PORT over TCP when unix_path is empty
  uint16_t port = 0;
  bool fast = false;  // pauses are instant
};

/// Client of the remote wire protocol:
///   request:  op (1 byte), 3 zero bytes, arg (u32 little-endian); 'T' adds the 255-byte request
///   response: result (i32), value (u32), both little-endian; 'T' adds the 255-byte response
/// It connects on first use and again after the peer dropped. A peer that cannot be reached or
/// drops reads as a driver that is not there: version 0, failed transactions, failed counts.
class RemotePort final : public DriverPort {
 public:
  explicit RemotePort(RemotePortOptions options) : options_(std::move(options)) {}

  const RemotePortOptions& options() const { return options_; }

 private:
  uint32_t do_version() override;
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override;
  uint32_t do_enclosure_count(uint32_t controller) override;
  void do_sleep_ms(uint32_t ms) override;

  /// One request and its response; false when the peer is gone (the connection is dropped).
  [[nodiscard]] bool call(uint8_t op, uint32_t arg, PassThroughIn* request, int32_t* result,
                          uint32_t* value, PassThroughOut* response);
  [[nodiscard]] bool ensure_connected();

  RemotePortOptions options_;
  StreamSocket socket_;
};

}  // namespace kvx
