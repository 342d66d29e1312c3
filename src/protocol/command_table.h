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

// How the tool's command transaction runs each row: its messages, traces, pauses and what it
// keeps of the answer.

/// Trace lines an operation prints around its request and response dumps in verbose mode, named
/// for what tells them apart: "data len" or "data length" in the request line, " get" or ":get"
/// after the label in the response line, ", " after both lengths.
enum class TraceStyle : uint8_t {
  // "%s:to MCU data len:%d,to MCU data: " / "%s get MCU data length:%d,get data:"
  kDataLenGet,
  // "%s:to MCU data len:%d,to MCU data: " / "%s:get MCU data length:%d,get data:"
  kDataLenColonGet,
  // "%s:to MCU data len:%d, to MCU data: " / "%s get MCU data length:%d, get data:"
  kDataLenCommaSpace,
  // "%s :to MCU data length:%d, data: " / "%s:get MCU data length:%d,get data:"
  kDataLengthColonGet,
  // "%s:data %d Bytes to MCU: " / "%s get %d Bytes from MCU:"
  kBytesToAndFrom,
  // "update mac address command:" / "%s read back:"
  kReadBack,
  // "send data:" before the request only
  kSendData,
  // the operation traces by itself, or not at all
  kNone,
};

/// How an echo that differs from the request's checksum is reported.
enum class ChecksumMessage : uint8_t {
  kPlain,           // "[Fail] check sum not match: %s"
  kExpectedAfter,   // "[Fail] check sum not match[%x]: %s"
  kExpectedInside,  // "[Fail] check sum[%x] not match: %s"
  kBoth,            // "[Fail] check sum<0x%04x != 0x%04x> not match: %s"
  kSkipped,         // no response is kept, so there is no echo
};

/// How a failed channel exchange is reported.
enum class FailureMessage : uint8_t {
  kReadWrite,  // "[Fail] read write: %s line %d"
  kBare,       // "[Fail] : %s line %d"
};

/// What a nonzero MCU status does to the operation's result.
enum class StatusPolicy : uint8_t {
  kReported,  // message, then result 0: the command counts as completed
  kFails,     // message, then result -1
  kNotRead,   // the response carries no status word (or nothing is read)
};

/// What is dumped in verbose mode after an operation's nonzero-status message.
enum class StatusDump : uint8_t { kNone, kKept, kHeader };

/// How many response bytes the transaction keeps. Where this is not the row's `response_length`,
/// the rule says why.
enum class KeptRule : uint8_t {
  kResponseLength,  // the command table row's `response_length`
  kWriteOnly,       // nothing is read: the MCU restarts and cannot answer
  kWholeFrame,      // all 64 bytes: the host status writers keep (and trace) the whole frame,
                    // where their row documents only the 8-byte header they look at
  kComputed,        // the operation passes the count
  kOwn,             // the row is not exchanged through the command transaction
};

/// Per-operation parameters of the command transaction, one row per table index.
struct TransactionParams {
  CommandIndex index;
  const char* name;   // operation name of the messages
  const char* label;  // trace label
  TraceStyle trace;
  ChecksumMessage checksum_message;
  FailureMessage failure_message;
  int32_t failure_tag;       // number after "line"; -1 when the row reports no failure
  int32_t failure_tag_last;  // for the last piece of a chunked read, else -1
  uint16_t settle_delay_ms;  // 0: the channel's default of 100
  KeptRule kept_rule;
  StatusPolicy status;
  StatusDump status_dump;
  bool trace_whole_response;  // the response trace dumps all 64 bytes
  uint16_t pause_after_ms;    // pause between a successful exchange and the echo check
};

/// Short names for the transaction table's columns.
namespace transaction_columns {
inline constexpr TraceStyle DataLenGet = TraceStyle::kDataLenGet;
inline constexpr TraceStyle DataLenColonGet = TraceStyle::kDataLenColonGet;
inline constexpr TraceStyle DataLenCommaSpace = TraceStyle::kDataLenCommaSpace;
inline constexpr TraceStyle BytesToAndFrom = TraceStyle::kBytesToAndFrom;
inline constexpr TraceStyle DataLengthColonGet = TraceStyle::kDataLengthColonGet;
inline constexpr TraceStyle ReadBack = TraceStyle::kReadBack;
inline constexpr TraceStyle SendData = TraceStyle::kSendData;
inline constexpr TraceStyle NoTrace = TraceStyle::kNone;
inline constexpr ChecksumMessage Plain = ChecksumMessage::kPlain;
inline constexpr ChecksumMessage ExpectedAfter = ChecksumMessage::kExpectedAfter;
inline constexpr ChecksumMessage ExpectedInside = ChecksumMessage::kExpectedInside;
inline constexpr ChecksumMessage BothSums = ChecksumMessage::kBoth;
inline constexpr ChecksumMessage NoEcho = ChecksumMessage::kSkipped;
inline constexpr FailureMessage ReadWriteFail = FailureMessage::kReadWrite;
inline constexpr FailureMessage BareFail = FailureMessage::kBare;
inline constexpr KeptRule RowLength = KeptRule::kResponseLength;
inline constexpr KeptRule WriteOnly = KeptRule::kWriteOnly;
inline constexpr KeptRule WholeFrame = KeptRule::kWholeFrame;
inline constexpr KeptRule Computed = KeptRule::kComputed;
inline constexpr KeptRule OwnExchange = KeptRule::kOwn;
inline constexpr StatusPolicy Reported = StatusPolicy::kReported;
inline constexpr StatusPolicy Fails = StatusPolicy::kFails;
inline constexpr StatusPolicy NotRead = StatusPolicy::kNotRead;
inline constexpr StatusDump NoDump = StatusDump::kNone;
inline constexpr StatusDump DumpKept = StatusDump::kKept;
inline constexpr StatusDump DumpHeader = StatusDump::kHeader;

}  // namespace transaction_columns

// The failure tags are fixed message numbers: scripts match the text after "line".
// clang-format off
/// The transaction parameters of every row, in table order.
inline constexpr std::array<TransactionParams, kCommandCount> kTransactionRows = [] {
  using namespace transaction_columns;
  return std::array<TransactionParams, kCommandCount>{{
  // index           name                      label                     trace               check           fail           tag   last  settle  kept         status    dump        whole  pause
  {kLedControl,      "led_control",            nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3782, -1,   0,      Computed,    Reported, NoDump,     false, 0},
  {kBeepControl,     "beep_control",           nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3854, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kFanControl,      "fan_control",            nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3691, -1,   0,      Computed,    Reported, NoDump,     false, 0},
  {kTempControl,     "temp_control",           "temp control",           DataLenCommaSpace,  Plain,          ReadWriteFail, 3606, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kGetMac,          "get_mac_address",        nullptr,                  DataLenGet,         ExpectedAfter,  ReadWriteFail, 1913, -1,   0,      RowLength,   Reported, DumpKept,   true,  0},
  {kUpdateMac,       "set_mac_address",        nullptr,                  ReadBack,           ExpectedInside, ReadWriteFail, 2550, -1,   200,    RowLength,   Reported, DumpKept,   true,  0},
  {kGetFwInfo,       "get_fw_info",            nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2617, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kUpdateBootFlag,  "update_boot_flag",       nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 2690, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kUpdateSn,        "update_sn",              nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 2758, -1,   200,    RowLength,   Reported, NoDump,     false, 0},
  {kClearDiskStatus, "clear_disk_status",      nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 1980, -1,   0,      RowLength,   Reported, DumpHeader, false, 0},
  {kWriteDiskStatus, "write_disk_status",      nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2051, -1,   0,      RowLength,   Reported, DumpHeader, false, 0},
  {kReserved,        "",                       nullptr,                  NoTrace,            NoEcho,         ReadWriteFail, -1,   -1,   0,      OwnExchange, NotRead,  NoDump,     false, 0},
  {kUpdateConfig,    "update_config",          nullptr,                  DataLenColonGet,    Plain,          ReadWriteFail, 1770, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kUpdateAprom,     "update_firmware",        "update_firmware[APROM]", DataLenColonGet,    Plain,          ReadWriteFail, 1125, -1,   10000,  RowLength,   Reported, NoDump,     false, 1000},
  {kContinue,        "update_continue",        nullptr,                  NoTrace,            Plain,          ReadWriteFail, 919,  -1,   0,      RowLength,   NotRead,  NoDump,     false, 0},
  {kGetSn,           "get_sn",                 nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 3041, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kReset,           "reset_target",           nullptr,                  DataLenGet,         NoEcho,         ReadWriteFail, 3530, -1,   0,      WriteOnly,   NotRead,  NoDump,     false, 0},
  {kFwVersion,       "firmware_version",       nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 1833, -1,   0,      RowLength,   Reported, NoDump,     true,  0},
  {kRunLdrom,        "run_ldrom",              nullptr,                  DataLenGet,         NoEcho,         ReadWriteFail, 783,  -1,   0,      WriteOnly,   NotRead,  NoDump,     false, 0},
  {kGetFlashmode,    "get_flashmode",          nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 853,  -1,   0,      RowLength,   Fails,    DumpKept,   false, 0},
  {kDeviceId,        "get_deviceID",           nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 635,  -1,   0,      RowLength,   Fails,    DumpKept,   false, 0},
  {kCapability,      "get_capability",         nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 462,  -1,   0,      RowLength,   Fails,    DumpKept,   false, 0},
  {kRunAprom,        "run_aprom",              nullptr,                  DataLenGet,         NoEcho,         ReadWriteFail, 709,  -1,   0,      WriteOnly,   NotRead,  NoDump,     false, 0},
  {kSimpleWrite,     "run_test_write",         nullptr,                  NoTrace,            NoEcho,         ReadWriteFail, -1,   -1,   0,      OwnExchange, NotRead,  NoDump,     false, 0},
  {kSimpleRead,      "run_test_read",          nullptr,                  NoTrace,            NoEcho,         ReadWriteFail, 588,  -1,   0,      OwnExchange, NotRead,  NoDump,     false, 0},
  {kGetIpaddr,       "ipaddr_get",             nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2898, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetMessage,      "message_get",            nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2971, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kNetUserLogin,    "netdev_login",           nullptr,                  DataLenGet,         BothSums,       ReadWriteFail, 280,  -1,   0,      RowLength,   Fails,    NoDump,     false, 0},
  {kNetUserChange,   "netdev_change_username", nullptr,                  DataLenGet,         BothSums,       ReadWriteFail, 341,  -1,   0,      RowLength,   Fails,    NoDump,     false, 0},
  {kNetPwdChange,    "netdev_change_password", nullptr,                  DataLenGet,         BothSums,       ReadWriteFail, 402,  -1,   0,      RowLength,   Fails,    NoDump,     false, 0},
  {kNetDevMsg,       "device_msg",             nullptr,                  DataLenGet,         BothSums,       BareFail,      4050, -1,   0,      RowLength,   Fails,    NoDump,     false, 0},
  {kUpdateAlias,     "update_alias",           nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 2832, -1,   200,    RowLength,   Reported, NoDump,     false, 0},
  {kWriteRaidStatus, "write_raid_status",      nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2124, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kWritePcieInfo,   "write_pcie_info",        nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2196, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kWriteDiskModel,  "write_disk_model",       nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2267, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kWriteDiskSn,     "write_disk_sn",          nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2338, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kWriteDiskInfo,   "write_disk_info",        nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2409, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kWriteRaidInfo,   "write_raid_info",        nullptr,                  DataLenGet,         Plain,          ReadWriteFail, 2480, -1,   0,      WholeFrame,  Reported, DumpHeader, false, 0},
  {kUpdateDataFlash, "update_dataflash",       nullptr,                  DataLengthColonGet, Plain,          ReadWriteFail, 1446, -1,   1000,   RowLength,   Reported, NoDump,     false, 0},
  {kGetDataFlash,    "get_dataflash",          nullptr,                  SendData,           Plain,          ReadWriteFail, 1248, 1307, 200,    RowLength,   Fails,    NoDump,     false, 0},
  {kGetOemData,      "get_oem",                nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3129, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kUpdateOemData,   "update_oem",             nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3219, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetPortInfo,     "get_port_info",          nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 3307, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kSetUpdateTarget, "set_update_target",      nullptr,                  DataLengthColonGet, Plain,          ReadWriteFail, 1587, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kGetUpdateTarget, "get_update_target",      nullptr,                  DataLenCommaSpace,  Plain,          ReadWriteFail, 1694, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kUpdatePname,     "update_product_name",    nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4136, -1,   0,      RowLength,   Reported, NoDump,     false, 0},
  {kGetPname,        "get_product_name",       nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4202, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetRaidIndex,    "get_raid_index",         nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4282, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetRaidInfo,     "get_raid_info",          nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4367, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetRaidStatus,   "get_raid_status",        nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4475, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetPcieInfo,     "get_pcie_info",          nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4585, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetDiskStatus,   "get_disk_status",        nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4686, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetDiskModel,    "get_disk_model",         nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4773, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetDiskSn,       "get_disk_sn",            nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4859, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  {kGetDiskInfo,     "get_disk_info",          nullptr,                  BytesToAndFrom,     Plain,          ReadWriteFail, 4945, -1,   0,      RowLength,   Reported, DumpKept,   false, 0},
  }};
}();
// clang-format on

static_assert(rows_in_index_order(kTransactionRows));

// Where both tables speak of a row, they agree: a kept row answers with at least the status word
// the transaction reads, and the rows kept otherwise are the ones the rules name.
constexpr bool kept_rules_match_rows() {
  for (const TransactionParams& p : kTransactionRows) {
    const CommandRow& row = kCommandRows[p.index];
    switch (p.kept_rule) {
      case KeptRule::kResponseLength:
        if (row.response_length == 0) return false;
        if (p.status != StatusPolicy::kNotRead && row.response_length < kRspPayload) return false;
        break;
      case KeptRule::kWriteOnly:
        if (p.status != StatusPolicy::kNotRead || p.checksum_message != ChecksumMessage::kSkipped) {
          return false;
        }
        break;
      case KeptRule::kWholeFrame:
        if (row.response_length != kRspPayload) return false;
        break;
      case KeptRule::kComputed:
      case KeptRule::kOwn:
        break;
    }
  }
  return true;
}
static_assert(kept_rules_match_rows());

}  // namespace kvx
