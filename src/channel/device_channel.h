#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/driver_port.h"

namespace kvx {

/// The built-in I2C device: the only device type the channel knows.
inline constexpr uint32_t kBuiltinI2cDevice = 5;
inline constexpr uint16_t kDefaultSettleDelayMs = 100;
/// Bytes of one MCU frame: every exchange writes a frame and reads one back.
inline constexpr size_t kFrameBytes = 64;
/// Longest message one exchange carries: what the pass-through buffer holds after its header.
/// Messages longer than a frame travel with their real length in the transfer length byte.
inline constexpr uint32_t kMaxMessageSize = 248;

/// Channel state, one per thread: a board upgraded on a thread of its own has a channel of its own
/// (its port, its selected enclosure, its trace flag).
struct ChannelState {
  uint32_t device_type = kBuiltinI2cDevice;
  uint32_t extended = 0;
  uint8_t enclosure_id = 0;
  uint8_t trace = 0;
  uint32_t read_count = 0;     // data bytes the driver delivered to drv_read_write's last read
  DriverPort* port = nullptr;  // nullptr: the driver is not reachable
  // Request bytes (from the frame's start) that no trace shows: an operation sending a secret
  // sets them for its exchange.
  uint8_t secret_from = 0;
  uint8_t secret_length = 0;
  void reset() { *this = {}; }
};
ChannelState& channel_state();

/// Installs the port every later exchange goes through (not owned). nullptr: unreachable.
void channel_set_port(DriverPort* port);
/// The installed port, or a port that reaches nothing.
DriverPort& channel_port();

int32_t drv_open_device(uint32_t device_type);
void drv_close_device(uint32_t handle);
uint32_t drv_get_device_type();
int32_t drv_read_write(uint32_t handle, uint32_t request_length, const uint8_t* request,
                       uint32_t response_length, uint8_t* response, const uint16_t* settle_delay);
int32_t drv_read(uint32_t handle, uint32_t length, uint8_t* output, uint32_t* returned);
// The name is fixed: its messages print it ("UNKNOWN Device type:internal_set_enclosureID").
void internal_set_enclosureID(uint32_t device_type, uint32_t ignored, uint32_t index);
int32_t probe_driver_version(uint32_t device_type, uint32_t ignored, uint32_t* extended);
// The name is fixed, misspelling and all: its messages print it.
int32_t proble_driver_enclosure_cnt(uint32_t device_type, uint32_t ignored, uint32_t* count);

}  // namespace kvx
