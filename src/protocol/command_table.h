#pragma once

#include <array>
#include <cstdint>

namespace kvx {

inline constexpr uint32_t kCommandCount = 55;

/// One row of the MCU command table. `param` and `checksum` change at run time.
struct CommandDescriptor {
  char name[32];
  uint8_t group;
  uint8_t code;
  uint16_t param;
  uint32_t request_length;
  uint32_t response_length;
  uint16_t checksum;
};

/// Table indices, named after the operation each row runs.
enum CommandIndex : uint32_t {
  kLedControl = 0,
  kBeepControl = 1,
  kFanControl = 2,
  kTempControl = 3,
  kGetMac = 4,
  kUpdateMac = 5,
  kGetFwInfo = 6,
  kUpdateBootFlag = 7,
  kUpdateSn = 8,
  kClearDiskStatus = 9,
  kWriteDiskStatus = 10,
  kReserved = 11,
  kUpdateConfig = 12,
  kUpdateAprom = 13,
  kContinue = 14,
  kGetSn = 15,
  kReset = 16,
  kFwVersion = 17,
  kRunLdrom = 18,
  kGetFlashmode = 19,
  kDeviceId = 20,
  kCapability = 21,
  kRunAprom = 22,
  kSimpleWrite = 23,
  kSimpleRead = 24,
  kGetIpaddr = 25,
  kGetMessage = 26,
  kNetUserLogin = 27,
  kNetUserChange = 28,
  kNetPwdChange = 29,
  kNetDevMsg = 30,
  kUpdateAlias = 31,
  kWriteRaidStatus = 32,
  kWritePcieInfo = 33,
  kWriteDiskModel = 34,
  kWriteDiskSn = 35,
  kWriteDiskInfo = 36,
  kWriteRaidInfo = 37,
  kUpdateDataFlash = 38,
  kGetDataFlash = 39,
  kGetOemData = 40,
  kUpdateOemData = 41,
  kGetPortInfo = 42,
  kSetUpdateTarget = 43,
  kGetUpdateTarget = 44,
  kUpdatePname = 45,
  kGetPname = 46,
  kGetRaidIndex = 47,
  kGetRaidInfo = 48,
  kGetRaidStatus = 49,
  kGetPcieInfo = 50,
  kGetDiskStatus = 51,
  kGetDiskModel = 52,
  kGetDiskSn = 53,
  kGetDiskInfo = 54,
};

/// The writable, process-wide command table.
struct CommandTableState {
  std::array<CommandDescriptor, kCommandCount> rows;
  CommandTableState() { reset(); }
  void reset();  // back to the initial contents
};
CommandTableState& command_table_state();

/// The row of a table index. Callers keep the index below kCommandCount; any other index gives
/// the reserved row rather than reading past the table.
CommandDescriptor& command_descriptor(uint32_t index);

}  // namespace kvx
