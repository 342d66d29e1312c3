#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The MCU's side of the command contract: frame geometry, status words, and the commands named
// outside their route. Kept apart from the tool's own table on purpose: the virtual board must
// answer what the wire says, not what the tool believes.

namespace kvx::sim {

inline constexpr size_t kFrameSize = 64;
using Frame = std::array<uint8_t, kFrameSize>;
using FrameIn = std::span<const uint8_t, kFrameSize>;
using FrameOut = std::span<uint8_t, kFrameSize>;
/// Longest message one exchange carries (a pass-through buffer after its header): the secure
/// session's messages may be longer than a frame.
inline constexpr size_t kMaxMessage = 248;
using Message = std::array<uint8_t, kMaxMessage>;

// Request frame: group, code, param (little-endian), payload.
inline constexpr size_t kReqGroup = 0;
inline constexpr size_t kReqCode = 1;
inline constexpr size_t kReqPayload = 4;
// Response frame: checksum echo (big-endian), status (big-endian), payload.
inline constexpr size_t kRspEcho = 0;
inline constexpr size_t kRspStatus = 4;
inline constexpr size_t kRspPayload = 8;

inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusNotSupported = 1;
inline constexpr uint32_t kStatusError = 2;

inline constexpr uint8_t kGroupBoard = 0x00;
inline constexpr uint8_t kGroupNet = 0x10;

struct McuCommand {
  uint8_t group;
  uint8_t code;
  const char* name;
};

// Commands named outside their route (by the virtual driver, the tests). A command only its route
// names is written in that route, in its group's handler file.
namespace cmd {
inline constexpr McuCommand kLedControl{kGroupBoard, 0xF1, "LED CONTROL"};
inline constexpr McuCommand kBeepControl{kGroupBoard, 0xF2, "BEEP CONTROL"};
inline constexpr McuCommand kFanControl{kGroupBoard, 0xF3, "FAN CONTROL"};
inline constexpr McuCommand kTempControl{kGroupBoard, 0xF4, "TEMP CONTROL"};
inline constexpr McuCommand kGetMac{kGroupBoard, 0xE7, "GET MAC"};
inline constexpr McuCommand kUpdateMac{kGroupBoard, 0xE6, "UPDATE MAC"};
inline constexpr McuCommand kGetFwInfo{kGroupBoard, 0xE5, "GET_FW_INFO"};
inline constexpr McuCommand kUpdateBootFlag{kGroupBoard, 0xE4, "UPDATE_BOOT_FLAG"};
inline constexpr McuCommand kUpdateSn{kGroupBoard, 0xE2, "UPDATE_SN"};
inline constexpr McuCommand kClearDiskStatus{kGroupBoard, 0xD0, "CLEAR_DISK_STATUS"};
inline constexpr McuCommand kWriteDiskStatus{kGroupBoard, 0xD1, "WRITE_DISK_STATUS"};
/// Reserved: the board has no use for it.
inline constexpr McuCommand kReserved{kGroupBoard, 0xF0, "reserved"};
inline constexpr McuCommand kUpdateConfig{kGroupBoard, 0xA1, "UPDATE_CONFIG"};
inline constexpr McuCommand kContinue{kGroupBoard, 0x00, "CONTINUE"};
inline constexpr McuCommand kGetSn{kGroupBoard, 0xE3, "GET SN"};
inline constexpr McuCommand kReset{kGroupBoard, 0xAD, "RESET"};
inline constexpr McuCommand kFwVersion{kGroupBoard, 0xA6, "FW_VERSION"};
inline constexpr McuCommand kRunLdrom{kGroupBoard, 0xAC, "RUN LDROM"};
inline constexpr McuCommand kDeviceId{kGroupBoard, 0xB1, "DEVICEID"};
inline constexpr McuCommand kCapability{kGroupBoard, 0x10, "CAPABILITY"};
inline constexpr McuCommand kRunAprom{kGroupBoard, 0xAB, "RUN APROM"};
/// Sends no frame: a plain read of whatever the MCU last answered. The fault plan knows such a
/// read by this group and code, those the command table gives it.
inline constexpr McuCommand kSimpleRead{kGroupBoard, 0x30, "SIMPLE READ"};
inline constexpr McuCommand kGetIpAddr{kGroupBoard, 0xE8, "GET IPADDR"};
inline constexpr McuCommand kGetMessage{kGroupBoard, 0xE1, "GET MESSAGE"};
inline constexpr McuCommand kNetDevMsg{kGroupNet, 0x03, "NET DEV MSG"};
inline constexpr McuCommand kUpdateAlias{kGroupBoard, 0xEE, "UPDATE ALIAS"};
inline constexpr McuCommand kWriteRaidStatus{kGroupBoard, 0x91, "WRITE RAID STATUS"};
inline constexpr McuCommand kWritePcieInfo{kGroupBoard, 0x98, "WRITE PCIE INFO"};
inline constexpr McuCommand kWriteDiskModel{kGroupBoard, 0xD2, "WRITE DISK MODEL"};
inline constexpr McuCommand kWriteDiskSn{kGroupBoard, 0xD3, "WRITE DISK SN"};
inline constexpr McuCommand kWriteDiskInfo{kGroupBoard, 0xD4, "WRITE DISK INFO"};
inline constexpr McuCommand kWriteRaidInfo{kGroupBoard, 0x90, "WRITE RAID INFO"};
inline constexpr McuCommand kUpdateDataFlash{kGroupBoard, 0xC3, "UPDATE DATA FLASH"};
inline constexpr McuCommand kGetDataFlash{kGroupBoard, 0xC4, "GET DATA FLASH"};
inline constexpr McuCommand kGetOemData{kGroupBoard, 0xEA, "GET OEM DATA"};
inline constexpr McuCommand kUpdateOemData{kGroupBoard, 0xE9, "UPDATE OEM DATA"};
inline constexpr McuCommand kGetPortInfo{kGroupBoard, 0xEB, "GET PORT INFO"};
inline constexpr McuCommand kUpdatePname{kGroupBoard, 0xEC, "UPDATE PNAME"};
inline constexpr McuCommand kGetPname{kGroupBoard, 0xED, "GET PNAME"};
inline constexpr McuCommand kGetRaidIndex{kGroupNet, 0x10, "GET RAID INDEX"};
inline constexpr McuCommand kGetRaidInfo{kGroupNet, 0x90, "GET RAID INFO"};
inline constexpr McuCommand kGetRaidStatus{kGroupNet, 0x91, "GET RAID STATUS"};
inline constexpr McuCommand kGetPcieInfo{kGroupNet, 0x98, "GET PCIE INFO"};
inline constexpr McuCommand kGetDiskStatus{kGroupNet, 0xD1, "GET DISK STATUS"};
inline constexpr McuCommand kGetDiskModel{kGroupNet, 0xD2, "GET DISK MODEL"};
inline constexpr McuCommand kGetDiskSn{kGroupNet, 0xD3, "GET DISK SN"};
inline constexpr McuCommand kGetDiskInfo{kGroupNet, 0xD4, "GET DISK INFO"};
}  // namespace cmd

/// 16-bit wrapping byte sum of a request frame: what the MCU echoes. Kept apart from the tool's
/// `byte_sum16` on purpose: the board model is the independent side that checks the tool's sum.
inline uint16_t frame_sum(FrameIn frame) {
  uint16_t sum = 0;
  for (uint8_t b : frame) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

}  // namespace kvx::sim
