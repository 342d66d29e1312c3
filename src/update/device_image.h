#pragma once

#include <array>
#include <cstdint>

namespace kvx {

inline constexpr uint32_t kDeviceImageSize = 12288;

/// The data flash image read back from the MCU (or from a file for "dflash list"). One per thread,
/// as the channel is.
struct DeviceImageState {
  std::array<uint8_t, kDeviceImageSize> buffer{};
  uint32_t length = 0;
  void reset() { *this = {}; }
};
DeviceImageState& device_image_state();

}  // namespace kvx
