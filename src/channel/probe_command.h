#pragma once

#include <cstddef>
#include <cstdint>

// The one MCU command the channel sends by itself: the driver probe's FW_VERSION, whose answer
// tells whether the driver delivers the extended layout. The command table's FW_VERSION row and
// the frame layout take these facts from here.

namespace kvx {

inline constexpr uint8_t kProbeGroup = 0x00;
inline constexpr uint8_t kProbeCode = 0xA6;

/// Where an MCU answer carries the request's checksum (u16 big-endian) and its status word (u32
/// big-endian, 0 success).
inline constexpr size_t kAnswerEchoOffset = 0;
inline constexpr size_t kAnswerStatusOffset = 4;

}  // namespace kvx
