#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvx {

/// Size of the pass-through request and response buffers of one I2C transaction.
inline constexpr size_t kPassThroughSize = 255;

using PassThroughIn = std::span<const uint8_t, kPassThroughSize>;
using PassThroughOut = std::span<uint8_t, kPassThroughSize>;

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

  /// Enclosure count of a controller; 0xFFFFFFFF when the query failed.
  uint32_t enclosure_count(uint32_t controller) { return do_enclosure_count(controller); }

  /// Every pause of the tool goes through here, so a port can make pauses instant or record them.
  void sleep_ms(uint32_t ms) { do_sleep_ms(ms); }

 private:
  virtual uint32_t do_version() = 0;
  virtual int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                 uint32_t* returned) = 0;
  virtual uint32_t do_enclosure_count(uint32_t controller) = 0;
  virtual void do_sleep_ms(uint32_t ms);  // default: a real sleep
};

/// The port of a machine without the controller driver: nothing is reachable.
class UnreachablePort final : public DriverPort {
 private:
  uint32_t do_version() override { return 0; }
  int do_i2c_transaction(PassThroughIn, PassThroughOut, uint32_t* returned) override {
    *returned = 0;
    return -1;
  }
  uint32_t do_enclosure_count(uint32_t) override { return 0xFFFFFFFFu; }
};

}  // namespace kvx
