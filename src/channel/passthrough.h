#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/driver_port.h"

namespace kvx {

// Request buffer layouts of the driver's I2C pass-through. The response buffer has no header.

/// Bytes of one MCU frame: every exchange writes a frame and reads one back.
inline constexpr size_t kFrameBytes = 64;

inline constexpr uint8_t kDirectionWrite = 0x4C;  // 'L': to the MCU
inline constexpr uint8_t kDirectionRead = 0x4D;   // 'M': from the MCU
/// The transfer length byte of a whole frame.
inline constexpr uint8_t kFrameTransferLength = kFrameBytes;

// Extended layout: the driver routes the frame to a chosen enclosure.
inline constexpr size_t kExtController = 0;
inline constexpr size_t kExtDeviceType = 2;
inline constexpr size_t kExtEnclosure = 4;
inline constexpr size_t kExtLength = 5;
inline constexpr size_t kExtDirection = 6;
inline constexpr size_t kExtData = 7;

// Legacy layout: one board, no enclosure byte.
inline constexpr size_t kLegacyController = 0;
inline constexpr size_t kLegacyLength = 1;
inline constexpr size_t kLegacyDirection = 2;
inline constexpr size_t kLegacyData = 3;

/// Bytes of a pass-through buffer shown by the channel's trace.
inline constexpr size_t kTraceBytes = 80;

static_assert(kExtData + kFrameBytes <= kPassThroughSize);
static_assert(kLegacyData + kFrameBytes <= kPassThroughSize);
static_assert(kTraceBytes <= kPassThroughSize);

}  // namespace kvx
