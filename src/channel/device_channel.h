#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/driver_port.h"
#include "channel/passthrough.h"
#include "platform/console.h"

namespace kvx {

/// The built-in I2C device: the only device type the channel knows.
inline constexpr uint32_t kBuiltinI2cDevice = 5;
inline constexpr uint16_t kDefaultSettleDelayMs = 100;
/// Longest message one exchange carries: what the pass-through buffer holds after its header.
/// Messages longer than a frame travel with their real length in the transfer length byte.
inline constexpr uint32_t kMaxMessageSize = 248;

/// What one board's conversation keeps at the channel: the port its frames go through, the
/// enclosure and layout they carry, its trace and the request bytes no trace shows, and what the
/// last read delivered. The caller makes one per board and passes it to every call; the
/// protocol's board context is one of these and the rest of the conversation.
struct BoardLink {
  BoardLink(DriverPort* driver_port, Console& board_console)
      : port(driver_port), console_(&board_console) {}

  DriverPort* port = nullptr;  // not owned; nullptr: the driver is not reachable
  uint32_t device_type = kBuiltinI2cDevice;
  uint32_t extended = 0;
  uint8_t enclosure_id = 0;
  uint8_t trace = 0;
  uint32_t read_count = 0;  // data bytes the driver delivered to drv_read_write's last read
  // Request bytes (from the frame's start) that no trace shows: an operation sending a secret
  // sets them for its exchange.
  uint8_t secret_from = 0;
  uint8_t secret_length = 0;

  /// The port, or one that reaches nothing, speaking on this board's console.
  DriverPort& driver() {
    DriverPort& used = port != nullptr ? *port : unreachable_;
    used.speak_on(*console_);
    return used;
  }

  /// Where the board's texts go.
  Console& console() const { return *console_; }
  void set_console(Console& board_console) { console_ = &board_console; }

 private:
  Console* console_;  // not owned, never null
  UnreachablePort unreachable_;
};

int32_t drv_open_device(BoardLink& link, uint32_t device_type);
void drv_close_device(BoardLink& link);
uint32_t drv_get_device_type(const BoardLink& link);
int32_t drv_read_write(BoardLink& link, uint32_t request_length, const uint8_t* request,
                       uint32_t response_length, uint8_t* response, const uint16_t* settle_delay);
int32_t drv_read(BoardLink& link, uint32_t length, uint8_t* output, uint32_t* returned);
// The name is fixed: its messages print it ("UNKNOWN Device type:internal_set_enclosureID").
void internal_set_enclosureID(BoardLink& link, uint32_t device_type, uint32_t index);
int32_t probe_driver_version(BoardLink& link, uint32_t device_type, uint32_t* extended);
// The name is fixed, misspelling and all: its messages print it.
int32_t proble_driver_enclosure_cnt(BoardLink& link, uint32_t device_type, uint32_t* count);

}  // namespace kvx
