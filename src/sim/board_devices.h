#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvx::sim {

inline constexpr size_t kLedCount = 8;
inline constexpr size_t kTestFrameWidth = 12;  // header and 8 bytes, as SIMPLE WRITE sends it

/// What the board's own devices are set to (its devices.txt): LEDs, beeper, fans, temperature
/// sensing, and the frame the last SIMPLE WRITE left.
struct DeviceState {
  std::array<uint8_t, kLedCount> leds{};  // 1 on, 0 off
  uint8_t beeper = 0;                     // 1 alarming, 0 mute
  uint8_t fan_mode = 0;                   // 0 automatic, other manual
  uint8_t fan_manual_speed = 0;
  uint8_t fan_low_speed = 30;
  uint8_t fan_high_speed = 100;
  uint8_t temperature = 38;
  uint8_t remote_temperature = 41;
  uint8_t temp_low = 10;
  uint8_t temp_high = 70;
  uint8_t sensor = 0;  // 0 first, 1 second
  uint8_t warning = 60;
  uint8_t alarm = 70;
  std::array<uint8_t, kTestFrameWidth> test_frame{};
  bool operator==(const DeviceState&) const = default;
};

/// The text file: key=value lines of decimal bytes separated by blanks, `#` comments.
std::string format_device_state(const DeviceState& state, uint32_t index);
/// Keys left out keep their defaults; an unknown or repeated key, or a bad value, is an error
/// naming the line.
[[nodiscard]] bool parse_device_state(std::string_view text, DeviceState* state,
                                      std::string* error);

}  // namespace kvx::sim
