#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx::driver {

// What the controller driver takes: every request travels in one envelope, a miniport control
// header followed by the input and an output area the driver fills in.

/// Control code of a miniport request on a SCSI port link.
inline constexpr uint32_t kIoctlScsiMiniport = 0x0004D008;

/// Driver function codes: device type 0x370, the function number times 4, buffered, any access.
inline constexpr uint32_t kDeviceType = 0x370;
constexpr uint32_t function_code(uint32_t function) {
  return (kDeviceType << 16) | (function << 2);
}
inline constexpr uint32_t kGetVersion = function_code(0x900);
inline constexpr uint32_t kGetControllerCount = function_code(0x901);
inline constexpr uint32_t kGetControllerInfo = function_code(0x902);
inline constexpr uint32_t kGetCapability = function_code(0x913);
inline constexpr uint32_t kPassThrough = function_code(0x930);
inline constexpr uint32_t kGetDeviceIds = function_code(0x93C);
inline constexpr uint32_t kGetEnclosureCount = function_code(0x93D);
inline constexpr uint32_t kGetPortControllers = function_code(0x964);
static_assert(kGetVersion == 0x03702400 && kGetCapability == 0x0370244C &&
              kPassThrough == 0x037024C0 && kGetEnclosureCount == 0x037024F4 &&
              kGetPortControllers == 0x03702590);

/// Envelope offsets on a SCSI port link. The wrapper device puts the controller id in front of
/// the same layout.
namespace envelope {
inline constexpr size_t kHeaderLength = 0;   // u32: length of the control header, 28
inline constexpr size_t kSignature = 4;      // 8 characters
inline constexpr size_t kTimeout = 12;       // u32 seconds
inline constexpr size_t kControlCode = 16;   // u32: the driver function code
inline constexpr size_t kReturnCode = 20;    // u32: 0
inline constexpr size_t kLength = 24;        // u32: input length + output length + 8
inline constexpr size_t kInputLength = 28;   // u32
inline constexpr size_t kOutputLength = 32;  // u32
inline constexpr size_t kInput = 36;         // input, then the output area
inline constexpr size_t kControlHeaderSize = 28;
inline constexpr size_t kLengthFieldsSize = 8;
inline constexpr size_t kWrapperController = 0;  // u32, wrapper device only
inline constexpr size_t kWrapperPrefix = 4;
inline constexpr char kSignatureText[] = "KVX-CTRL";
inline constexpr size_t kSignatureSize = 8;
inline constexpr uint32_t kTimeoutSeconds = 120;
static_assert(kInput == kControlHeaderSize + kLengthFieldsSize);
static_assert(sizeof(kSignatureText) == kSignatureSize + 1);
}  // namespace envelope

/// Capability record: its own size first; byte 11 carries the start-up flags.
inline constexpr size_t kCapabilitySize = 44;
inline constexpr size_t kCapabilityFlags = 11;
inline constexpr uint8_t kCapNoEventThread = 1u << 1;
inline constexpr uint8_t kCapPlugAndPlay = 1u << 3;

/// Most device IDs one device-map request returns, and the answer's size (count, then IDs).
inline constexpr uint32_t kMaxDeviceIds = 256;
inline constexpr size_t kDeviceIdsAnswerSize = 4 + 4 * kMaxDeviceIds;
/// Most controller ids one port-to-controller request returns, and the answer's size.
inline constexpr uint32_t kMaxPortControllers = 32;
inline constexpr size_t kPortControllersAnswerSize = 4 + 4 * kMaxPortControllers;
/// Size of one controller's information record.
inline constexpr size_t kControllerInfoSize = 76;

}  // namespace kvx::driver
