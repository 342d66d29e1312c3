#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "channel/driver_port.h"
#include "channel/port_timing.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/socket.h"

namespace kvx {

/// Where `remote:` in KVX_PORT reaches the virtual board (or any peer of the wire protocol).
struct RemotePortOptions {
  std::string unix_path;  // a Unix socket, or
  std::string host;       // HOST:PORT over TCP when unix_path is empty
  uint16_t port = 0;
  uint32_t timeout_ms = 10000;  // every wait on the peer
  PortTiming timing;
};

/// Client of the remote wire protocol:
///   request:  op (1 byte), 3 zero bytes, arg (u32 little-endian); 'T' adds the 255-byte request
///   response: result (i32), value (u32), both little-endian; 'T' adds the 255-byte response
/// It connects on first use and again after the peer dropped. A peer that cannot be reached,
/// drops, or keeps the port waiting past its deadline reads as a driver that is not there:
/// version 0, failed transactions, failed counts; the port says why on standard error (once until
/// it is connected again), and waits out its deadline only once. A board's exchange lock is a
/// lock file in the user's lock directory named for the peer actually reached (the socket file's
/// identity, or the TCP peer's numeric address and port) and the enclosure, so every spelling of
/// one address shares it.
class RemotePort final : public DriverPort {
 public:
  /// Says why the peer failed on `console` (until pointed at another).
  RemotePort(RemotePortOptions options, Console& console)
      : options_(std::move(options)), console_(&console) {}

  const RemotePortOptions& options() const { return options_; }

 private:
  uint32_t do_version() override;
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override;
  uint32_t do_enclosure_count(uint32_t controller) override;
  void do_sleep_ms(uint32_t ms) override;
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override;
  void do_unlock_exchange(uint8_t enclosure) override;
  void do_speak_on(Console& console) override { console_ = &console; }

  /// One request and its response; false when the peer is gone (the connection is dropped).
  [[nodiscard]] bool call(uint8_t op, uint32_t arg, PassThroughIn* request, int32_t* result,
                          uint32_t* value, PassThroughOut* response);
  [[nodiscard]] bool ensure_connected();
  void report_stall();
  /// Says why the peer is out of reach, once until a connection is made again.
  void report_once(const std::string& line);

  struct BoardLock {
    std::string name;  // the lock file's name: it changes when another peer is reached
    FileLock lock;
  };

  RemotePortOptions options_;
  Console* console_;  // not owned, never null
  StreamSocket socket_;
  std::string peer_identity_;  // of the peer of the current (or last) connection
  bool stalled_ = false;       // the peer kept us waiting past the deadline once
  bool reported_ = false;
  bool swept_ = false;  // the lock directory was checked for a sweep of stale lock files
  std::map<uint8_t, BoardLock> exchange_locks_;
};

}  // namespace kvx
