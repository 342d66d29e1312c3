#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dataflash/layout.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"

// Widths of the identity fields the MCU keeps, as its commands carry them. Fields the data flash
// image holds as well take their widths from dataflash/layout.h.

namespace kvx {

/// Payload bytes a row's request carries after the header.
constexpr uint32_t request_payload_length(CommandIndex index) {
  return kCommandRows[index].request_length - kReqPayload;
}

inline constexpr size_t kAliasWidth = 10;
inline constexpr size_t kMacWidth = 6;
/// Every board's MAC address begins with these octets.
inline constexpr std::array<uint8_t, 3> kMacPrefix = {0x02, 0x5a, 0x11};
inline constexpr size_t kTestWordWidth = 8;
/// OEM record: version (or offset), platform, then the data.
inline constexpr size_t kOemRecordWidth = 2 + dflash::kOemDataWidth;

static_assert(request_payload_length(kUpdateAlias) == kAliasWidth);
static_assert(request_payload_length(kUpdateSn) == dflash::kSnWidth);
static_assert(request_payload_length(kUpdateMac) == kMacWidth);
static_assert(request_payload_length(kUpdatePname) == dflash::kProductNameWidth);
static_assert(request_payload_length(kUpdateOemData) == kOemRecordWidth);
static_assert(request_payload_length(kSimpleWrite) == kTestWordWidth);
static_assert(request_payload_length(kContinue) == kReqPayloadRoom);

}  // namespace kvx
