#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/console.h"
#include "platform/file_lock.h"

namespace kvx {

/// Size of the pass-through request and response buffers of one I2C transaction.
inline constexpr size_t kPassThroughSize = 255;

using PassThroughIn = std::span<const uint8_t, kPassThroughSize>;
using PassThroughOut = std::span<uint8_t, kPassThroughSize>;

/// Most boards (enclosures) one controller carries.
inline constexpr uint32_t kMaxBoards = 32;

/// The enclosure count a port gives when the query failed (all ones, as the driver reports it).
inline constexpr uint32_t kEnclosureCountFailed = 0xFFFFFFFFu;

/// How long a tool waits for another process's exchange with a board before giving up.
inline constexpr uint32_t kExchangeLockTimeoutMs = 30000;

/// kHeld: ours until unlock_exchange; kBusy: another process held the board for the whole wait;
/// kFailed: the lock cannot be taken (the error says why).
using ExchangeLock = LockWait;

/// What the device channel needs of whatever carries its I2C transactions: the controller driver,
/// an in-process virtual board, or a remote peer. Public calls validate; implementations override
/// the private hooks.
class DriverPort {
 public:
  virtual ~DriverPort() = default;

  /// Driver interface version; 0 means the driver is not reachable.
  uint32_t version() { return do_version(); }

  /// One pass-through transaction. 0 when done, nonzero when it failed. On success the response
  /// buffer holds the driver's data from offset 0 and zeros after it; `returned` is the number of
  /// data bytes delivered (never more than the buffer).
  int i2c_transaction(PassThroughIn request, PassThroughOut response, uint32_t* returned);

  /// Enclosure count of a controller; kEnclosureCountFailed when the query failed.
  uint32_t enclosure_count(uint32_t controller) { return do_enclosure_count(controller); }

  /// Every pause of the tool goes through here, so a port can make pauses instant or record them.
  void sleep_ms(uint32_t ms) { do_sleep_ms(ms); }

  /// Keeps every other kvx process on this host away from board `enclosure` (board 0 in the
  /// legacy layout) until unlock_exchange: a real MCU keeps one answer, the one to the last frame
  /// written to it by anyone, so a frame's write and the read of its answer must not be split.
  /// Per board, so exchanges with different boards overlap. Waits at most `timeout_ms`.
  [[nodiscard]] ExchangeLock lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                           std::string* error) {
    return do_lock_exchange(enclosure, timeout_ms, error);
  }
  void unlock_exchange(uint8_t enclosure) { do_unlock_exchange(enclosure); }

  /// Where the port says what went wrong from here on. A board's link points its port at the
  /// board's console each time it uses it, so a port that boards share in turn speaks for each.
  void speak_on(Console& console) { do_speak_on(console); }

 private:
  virtual uint32_t do_version() = 0;
  virtual int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                 uint32_t* returned) = 0;
  virtual uint32_t do_enclosure_count(uint32_t controller) = 0;
  virtual void do_sleep_ms(uint32_t ms);  // default: a real sleep
  // Default: nothing to hold, for ports no other process can reach.
  virtual ExchangeLock do_lock_exchange(uint8_t, uint32_t, std::string*) {
    return ExchangeLock::kHeld;
  }
  virtual void do_unlock_exchange(uint8_t) {}
  virtual void do_speak_on(Console&) {}  // default: a port that never speaks
};

/// The port of a machine without the controller driver: nothing is reachable.
class UnreachablePort final : public DriverPort {
 private:
  uint32_t do_version() override { return 0; }
  int do_i2c_transaction(PassThroughIn, PassThroughOut, uint32_t* returned) override {
    *returned = 0;
    return -1;
  }
  uint32_t do_enclosure_count(uint32_t) override { return kEnclosureCountFailed; }
};

}  // namespace kvx
