#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace kvx {

/// One row of the MCU command table as the operations read it: read-only. What changes per
/// exchange (the parameter word, the checksum) travels with the exchange.
struct CommandDescriptor {
  char name[32];
  uint8_t group;
  uint8_t code;
  uint32_t request_length;
  uint32_t response_length;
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
  kCommandCount,  // not a row: how many there are
};

/// A row of the command table as the MCU documents it.
struct CommandRow {
  CommandIndex index;
  const char* name;
  uint8_t group;
  uint8_t code;
  uint32_t request_length;
  uint32_t response_length;
};

// The MCU's command set. Some names end in blanks: they are printed as they stand.
inline constexpr std::array<CommandRow, kCommandCount> kCommandRows = {{
    {kLedControl, "LED CONTROL", 0x00, 0xF1, 5, 8},
    {kBeepControl, "BEEP CONTROL", 0x00, 0xF2, 6, 9},
    {kFanControl, "FAN CONTROL", 0x00, 0xF3, 4, 8},
    {kTempControl, "TEMP CONTROL", 0x00, 0xF4, 10, 15},
    {kGetMac, "GET MAC", 0x00, 0xE7, 4, 14},
    {kUpdateMac, "UPDATE MAC", 0x00, 0xE6, 10, 14},
    {kGetFwInfo, "GET_FW_INFO", 0x00, 0xE5, 4, 17},
    {kUpdateBootFlag, "UPDATE_BOOT_FLAG", 0x00, 0xE4, 5, 8},
    {kUpdateSn, "UPDATE_SN", 0x00, 0xE2, 17, 21},
    {kClearDiskStatus, "CLEAR_DISK_STATUS", 0x00, 0xD0, 4, 8},
    {kWriteDiskStatus, "WRITE_DISK_STATUS", 0x00, 0xD1, 7, 8},
    {kReserved, "", 0x00, 0xF0, 36, 24},  // reserved: keeps its place, used by nothing
    {kUpdateConfig, "UPDATE_CONFIG", 0x00, 0xA1, 4, 8},
    {kUpdateAprom, "UPDATE_APROM", 0x00, 0xA0, 12, 17},
    {kContinue, "CONTINUE", 0x00, 0x00, 64, 64},
    {kGetSn, "GET SN", 0x00, 0xE3, 4, 21},
    {kReset, "RESET ", 0x00, 0xAD, 4, 8},
    {kFwVersion, "FW_VERSION", kProbeGroup, kProbeCode, 4, 16},  // the driver probe's command
    {kRunLdrom, "RUN LDROM", 0x00, 0xAC, 4, 8},
    {kGetFlashmode, "GET FLASHMODE", 0x00, 0xCA, 4, 9},
    {kDeviceId, "DEVICEID", 0x00, 0xB1, 4, 15},
    {kCapability, "CAPABILITY", 0x00, 0x10, 4, 12},
    {kRunAprom, "RUN APROM", 0x00, 0xAB, 4, 8},
    {kSimpleWrite, "SIMPLE WRITE", 0x00, 0x30, 12, 0},
    {kSimpleRead, "SIMPLE READ ", 0x00, 0x30, 0, 8},
    {kGetIpaddr, "GET IPADDR ", 0x00, 0xE8, 4, 12},
    {kGetMessage, "GET MESSAGE ", 0x00, 0xE1, 4, 40},
    {kNetUserLogin, "NET USER LOGIN ", 0x10, 0x00, 64, 64},
    {kNetUserChange, "NET USER CHANGE ", 0x10, 0x01, 64, 64},
    {kNetPwdChange, "NET PWD CHANGE", 0x10, 0x02, 64, 64},
    {kNetDevMsg, "NET DEV MSG", 0x10, 0x03, 64, 64},
    {kUpdateAlias, "UPDATE ALIAS", 0x00, 0xEE, 14, 18},
    {kWriteRaidStatus, "WRITE RAID STATUS", 0x00, 0x91, 21, 8},
    {kWritePcieInfo, "WRITE PCIE INFO", 0x00, 0x98, 7, 8},
    {kWriteDiskModel, "WRITE DISK MODEL", 0x00, 0xD2, 46, 8},
    {kWriteDiskSn, "WRITE DISK SN", 0x00, 0xD3, 24, 8},
    {kWriteDiskInfo, "WRITE DISK INFO", 0x00, 0xD4, 44, 8},
    {kWriteRaidInfo, "WRITE RAID INFO", 0x00, 0x90, 40, 8},
    {kUpdateDataFlash, "UPDATE DATA FLASH", 0x00, 0xC3, 12, 8},
    {kGetDataFlash, "GET DATA FLASH", 0x00, 0xC4, 12, 64},
    {kGetOemData, "GET OEM DATA", 0x00, 0xEA, 5, 26},
    {kUpdateOemData, "UPDATE OEM DATA", 0x00, 0xE9, 22, 26},
    {kGetPortInfo, "GET PORT INFO", 0x00, 0xEB, 4, 64},
    {kSetUpdateTarget, "SET UPDATE TARGET", 0x00, 0xA7, 16, 8},
    {kGetUpdateTarget, "GET UPDATE TARGET", 0x00, 0xA8, 4, 40},
    {kUpdatePname, "UPDATE PNAME", 0x00, 0xEC, 20, 24},
    {kGetPname, "GET PNAME", 0x00, 0xED, 4, 24},
    {kGetRaidIndex, "GET RAID INDEX", 0x10, 0x10, 4, 40},
    {kGetRaidInfo, "GET RAID INFO", 0x10, 0x90, 8, 44},
    {kGetRaidStatus, "GET RAID STATUS", 0x10, 0x91, 8, 21},
    {kGetPcieInfo, "GET PCIE INFO  ", 0x10, 0x98, 5, 11},
    {kGetDiskStatus, "GET DISK STATUS", 0x10, 0xD1, 6, 11},
    {kGetDiskModel, "GET DISK MODEL", 0x10, 0xD2, 6, 50},
    {kGetDiskSn, "GET DISK SN", 0x10, 0xD3, 6, 30},
    {kGetDiskInfo, "GET DISK INFO", 0x10, 0xD4, 6, 48},
}};

/// True when row i of a table holds table index i, for every i: no row missing, none twice.
template <typename Table>
constexpr bool rows_in_index_order(const Table& table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].index != i) return false;
  }
  return table.size() == kCommandCount;
}
static_assert(rows_in_index_order(kCommandRows));

constexpr bool command_rows_fit() {
  for (const CommandRow& r : kCommandRows) {
    if (r.name == nullptr ||
        std::char_traits<char>::length(r.name) >= sizeof(CommandDescriptor{}.name) ||
        r.request_length > kFrameBytes || r.response_length > kFrameBytes) {
      return false;
    }
  }
  return true;
}
// Every name fits its descriptor field; every length fits a frame.
static_assert(command_rows_fit());

/// A row's name without the blanks some names end in ("RESET " gives "RESET"), for texts that
/// name the command rather than print the row.
constexpr std::string_view command_name(uint32_t index) {
  if (index >= kCommandCount) return {};
  const std::string_view name(kCommandRows[index].name);
  const size_t end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

/// The command table, made from its rows at compile time.
inline constexpr std::array<CommandDescriptor, kCommandCount> kCommandTable = [] {
  std::array<CommandDescriptor, kCommandCount> rows{};
  for (const CommandRow& r : kCommandRows) {
    CommandDescriptor& d = rows[r.index];
    for (size_t i = 0; r.name[i] != '\0'; ++i) d.name[i] = r.name[i];
    d.group = r.group;
    d.code = r.code;
    d.request_length = r.request_length;
    d.response_length = r.response_length;
  }
  return rows;
}();

/// The row of a table index. Callers keep the index below kCommandCount; any other index gives
/// the reserved row rather than reading past the table.
constexpr const CommandDescriptor& command_descriptor(uint32_t index) {
  return kCommandTable[index < kCommandCount ? index : kReserved];
}

}  // namespace kvx
