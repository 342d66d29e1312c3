#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "channel/device_channel.h"
#include "channel/hex_dump.h"
#include "channel/probe_command.h"

namespace kvx {

// MCU command frames: every exchange writes a request of kFrameBytes and reads a response of as
// many.

using Frame = std::array<uint8_t, kFrameBytes>;

// Request frame.
inline constexpr size_t kReqGroup = 0;
inline constexpr size_t kReqCode = 1;
inline constexpr size_t kReqParamLow = 2;
inline constexpr size_t kReqParamHigh = 3;
inline constexpr size_t kReqPayload = 4;
inline constexpr size_t kReqPayloadRoom = kFrameBytes - kReqPayload;  // 60

/// Writes the request header: the command's group and code, then its parameter word, low byte
/// first.
void put_request_header(std::span<uint8_t, kReqPayload> header, uint8_t group, uint8_t code,
                        uint16_t param = 0);

// Response frame: the checksum echo (u16 big-endian) and the status word (u32 big-endian: 0
// success, 1 not supported) where the channel's probe reads them too, then the command's data.
inline constexpr size_t kRspEcho = kAnswerEchoOffset;
inline constexpr size_t kRspStatus = kAnswerStatusOffset;
inline constexpr size_t kRspPayload = 8;
inline constexpr size_t kRspPayloadRoom = kFrameBytes - kRspPayload;  // 56

inline constexpr uint32_t kStatusNotSupported = 1;

static_assert(kReqPayloadRoom == 60 && kRspPayloadRoom == 56);

/// The data flash's 16-bit byte sum (`byte_sum16`) under the frames' name. Frames never wrap
/// (64 x 255 < 65536); whole images do.
[[nodiscard]] uint16_t frame_checksum(std::span<const uint8_t> bytes);

}  // namespace kvx
