#pragma once

#include <cstdint>

namespace kvx {

// Board control: LEDs, beeper, fans, temperature thresholds, configuration, reset and the raw test
// frame. Each runs on its own table row and prints what the MCU answered; 0 or -1.

/// Fans the board reported last: sizes the next fan response. One per thread, as the channel is.
struct FanState {
  static constexpr uint16_t kInitialCount = 4;
  uint16_t known_fan_count = kInitialCount;
  void reset() { *this = {}; }
};
FanState& fan_state();

int32_t led_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t beep_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t fan_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t temp_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_config(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
/// Writes RESET and reads nothing: the MCU restarts instead of answering.
int32_t reset_target(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
/// Writes the 12-byte test frame (header and up to 8 bytes); always 0.
int32_t run_test_write(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
/// A plain 8-byte read of whatever the MCU holds; prints only in verbose mode.
int32_t run_test_read(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
