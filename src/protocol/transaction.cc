#include "protocol/transaction.h"

#include <algorithm>
#include <array>
#include <cstdarg>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/board.h"

namespace kvx {

namespace {

// Short names for the table's columns.
constexpr TraceStyle DataLenGet = TraceStyle::kDataLenGet;
constexpr TraceStyle DataLenColonGet = TraceStyle::kDataLenColonGet;
constexpr TraceStyle DataLenCommaSpace = TraceStyle::kDataLenCommaSpace;
constexpr TraceStyle BytesToAndFrom = TraceStyle::kBytesToAndFrom;
constexpr TraceStyle DataLengthColonGet = TraceStyle::kDataLengthColonGet;
constexpr TraceStyle ReadBack = TraceStyle::kReadBack;
constexpr TraceStyle SendData = TraceStyle::kSendData;
constexpr TraceStyle NoTrace = TraceStyle::kNone;
constexpr ChecksumMessage Plain = ChecksumMessage::kPlain;
constexpr ChecksumMessage ExpectedAfter = ChecksumMessage::kExpectedAfter;
constexpr ChecksumMessage ExpectedInside = ChecksumMessage::kExpectedInside;
constexpr ChecksumMessage BothSums = ChecksumMessage::kBoth;
constexpr ChecksumMessage NoEcho = ChecksumMessage::kSkipped;
constexpr FailureMessage ReadWriteFail = FailureMessage::kReadWrite;
constexpr FailureMessage BareFail = FailureMessage::kBare;
constexpr KeptRule RowLength = KeptRule::kResponseLength;
constexpr KeptRule WriteOnly = KeptRule::kWriteOnly;
constexpr KeptRule WholeFrame = KeptRule::kWholeFrame;
constexpr KeptRule Computed = KeptRule::kComputed;
constexpr KeptRule OwnExchange = KeptRule::kOwn;
constexpr StatusPolicy Reported = StatusPolicy::kReported;
constexpr StatusPolicy Fails = StatusPolicy::kFails;
constexpr StatusPolicy NotRead = StatusPolicy::kNotRead;
constexpr StatusDump NoDump = StatusDump::kNone;
constexpr StatusDump DumpKept = StatusDump::kKept;
constexpr StatusDump DumpHeader = StatusDump::kHeader;

// The failure tags are fixed message numbers: scripts match the text after "line".
// clang-format off
constexpr std::array<TransactionParams, kCommandCount> kParams = {{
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
// clang-format on

static_assert(rows_in_index_order(kParams));

// Where both tables speak of a row, they agree: a kept row answers with at least the status word
// the transaction reads, and the rows kept otherwise are the ones the rules name.
constexpr bool kept_rules_match_rows() {
  for (const TransactionParams& p : kParams) {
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

void print_request_trace(const BoardLink& link, TraceStyle style, const char* label,
                         const Frame& request) {
  const int len = static_cast<int>(request.size());
  switch (style) {
    case TraceStyle::kDataLenGet:
    case TraceStyle::kDataLenColonGet:
      link.console().print("%s:to MCU data len:%d,to MCU data: \n", label, len);
      break;
    case TraceStyle::kDataLenCommaSpace:
      link.console().print("%s:to MCU data len:%d, to MCU data: \n", label, len);
      break;
    case TraceStyle::kBytesToAndFrom:
      link.console().print("%s:data %d Bytes to MCU: \n", label, len);
      break;
    case TraceStyle::kDataLengthColonGet:
      link.console().print("%s :to MCU data length:%d, data: \n", label, len);
      break;
    case TraceStyle::kReadBack:
      link.console().print("update mac address command:\n");
      break;
    case TraceStyle::kSendData:
      link.console().print("send data:\n");
      break;
    case TraceStyle::kNone:
      return;
  }
  hex_dump(link.console(), request, link.secret_from, link.secret_length);
}

void print_response_trace(Console& console, const TransactionParams& p, const char* label,
                          const CommandExchange& x) {
  const int len = static_cast<int>(x.kept);
  switch (p.trace) {
    case TraceStyle::kDataLenGet:
      console.print("%s get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kDataLenColonGet:
    case TraceStyle::kDataLengthColonGet:
      console.print("%s:get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kDataLenCommaSpace:
      console.print("%s get MCU data length:%d, get data:\n", label, len);
      break;
    case TraceStyle::kBytesToAndFrom:
      console.print("%s get %d Bytes from MCU:\n", label, len);
      break;
    case TraceStyle::kReadBack:
      console.print("%s read back:\n", label);
      break;
    case TraceStyle::kSendData:
    case TraceStyle::kNone:
      return;
  }
  hex_dump(
      console,
      std::span<const uint8_t>(x.response).first(p.trace_whole_response ? kFrameBytes : x.kept));
}

void print_checksum_message(Console& console, const TransactionParams& p, uint16_t expected,
                            uint16_t echo) {
  switch (p.checksum_message) {
    case ChecksumMessage::kPlain:
      console.message(Severity::kError, "[Fail] check sum not match: %s\n", p.name);
      break;
    case ChecksumMessage::kExpectedAfter:
      console.message(Severity::kError, "[Fail] check sum not match[%x]: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kExpectedInside:
      console.message(Severity::kError, "[Fail] check sum[%x] not match: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kBoth:
      console.message(Severity::kError, "[Fail] check sum<0x%04x != 0x%04x> not match: %s\n",
                      expected, echo, p.name);
      break;
    case ChecksumMessage::kSkipped:
      break;
  }
}

}  // namespace

const TransactionParams& transaction_params(uint32_t index) {
  return kParams[index < kCommandCount ? index : kReserved];
}

bool build_request_frame(Console& console, uint32_t index, std::span<const uint8_t> payload,
                         Frame& request, uint16_t param) {
  const CommandDescriptor& d = command_descriptor(index);
  if (payload.size() > kReqPayloadRoom) {
    console.message(Severity::kError,
                    "%s: %u parameter bytes do not fit the request frame (at most %u)\n",
                    transaction_params(index).name, static_cast<unsigned>(payload.size()),
                    static_cast<unsigned>(kReqPayloadRoom));
    return false;
  }
  request.fill(0);
  put_request_header(std::span(request).first<kReqPayload>(), d.group, d.code, param);
  std::copy(payload.begin(), payload.end(), request.begin() + kReqPayload);
  return true;
}

TransactionResult command_transaction(Board& board, uint32_t index,
                                      std::span<const uint8_t> payload, CommandExchange& x,
                                      const TransactionOptions& options) {
  Console& console = board.console();
  const TransactionParams& p = transaction_params(index);
  x = CommandExchange{};
  board.reported.exchange_row = index;
  if (index >= kCommandCount || p.kept_rule == KeptRule::kOwn) {
    board.console().message(Severity::kError, "no command transaction for table index %u\n",
                            static_cast<unsigned>(index));
    return TransactionResult::kFailed;
  }
  uint32_t kept = 0;
  switch (p.kept_rule) {
    case KeptRule::kResponseLength:
      kept = command_descriptor(index).response_length;
      break;
    case KeptRule::kWholeFrame:
      kept = kFrameBytes;
      break;
    case KeptRule::kComputed:
      kept = options.kept.value_or(kFrameBytes + 1);
      break;
    case KeptRule::kWriteOnly:
    case KeptRule::kOwn:
      break;
  }
  if (kept > kFrameBytes) {
    board.console().message(Severity::kError, "%s: %u response bytes do not fit a frame\n", p.name,
                            static_cast<unsigned>(kept));
    return TransactionResult::kFailed;
  }
  if (!build_request_frame(console, index, payload, x.request, options.param)) {
    return TransactionResult::kFailed;
  }
  x.checksum = frame_checksum(x.request);
  const uint16_t expected = x.checksum;
  const char* label = p.label ? p.label : p.name;
  const bool trace = board.console().verbose();

  if (trace && !options.last_piece) print_request_trace(board, p.trace, label, x.request);
  const uint16_t delay = p.settle_delay_ms;
  const int32_t rc =
      drv_read_write(board, kFrameBytes, x.request.data(), kept, x.response.data(), &delay);
  x.kept = kept;
  if (trace && kept != 0) print_response_trace(board.console(), p, label, x);
  if (rc < 0) {
    const int32_t tag =
        options.last_piece && p.failure_tag_last >= 0 ? p.failure_tag_last : p.failure_tag;
    if (p.failure_message == FailureMessage::kBare) {
      board.console().message(Severity::kError, "[Fail] : %s line %d\n", p.name, tag);
    } else {
      board.console().message(Severity::kError, "[Fail] read write: %s line %d\n", p.name, tag);
    }
    return TransactionResult::kFailed;
  }
  if (p.pause_after_ms != 0) board.driver().sleep_ms(p.pause_after_ms);
  if (kept == 0) return TransactionResult::kDone;
  // What was printed from the missing bytes is zeros, not the board's data.
  if (board.read_count < kept) board.outcome.short_read = true;

  const uint16_t echo = load_be16(x.response, kRspEcho);
  if (echo != expected) {
    print_checksum_message(board.console(), p, expected, echo);
    return TransactionResult::kFailed;
  }
  if (p.status == StatusPolicy::kNotRead) return TransactionResult::kDone;
  x.status = load_be32(x.response, kRspStatus);
  board.reported.mcu_status = x.status;
  return x.status == 0 ? TransactionResult::kDone : TransactionResult::kNonzeroStatus;
}

int32_t nonzero_status_result(Board& board, uint32_t index, const CommandExchange& x) {
  const TransactionParams& p = transaction_params(index);
  if (board.console().verbose()) {
    const std::span<const uint8_t> response(x.response);
    if (p.status_dump == StatusDump::kKept) hex_dump(board.console(), response.first(x.kept));
    if (p.status_dump == StatusDump::kHeader)
      hex_dump(board.console(), response.first(kRspPayload));
  }
  if (p.status == StatusPolicy::kFails) return -1;
  board.outcome.nonzero_status_reported = true;
  return 0;
}

std::optional<int32_t> run_exchange(Board& board, uint32_t index, std::span<const uint8_t> payload,
                                    CommandExchange& x, StatusReport report,
                                    const TransactionOptions& options) {
  switch (command_transaction(board, index, payload, x, options)) {
    case TransactionResult::kFailed:
      return -1;
    case TransactionResult::kNonzeroStatus:
      report(board.console(), index, x);
      return nonzero_status_result(board, index, x);
    case TransactionResult::kDone:
      break;
  }
  return std::nullopt;
}

const char* not_supported_or_error(uint32_t status, const char* not_supported) {
  return status == kStatusNotSupported ? not_supported : "ERROR";
}

Severity status_severity(uint32_t index) {
  return transaction_params(index).status == StatusPolicy::kFails ? Severity::kError
                                                                  : Severity::kWarning;
}

int status_message(Console& console, uint32_t index, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = console.vmessage(status_severity(index), format, args);
  va_end(args);
  return n;
}

void report_not_supported_command(Console& console, uint32_t index, const CommandExchange&) {
  status_message(console, index, "NOT Supported command:\n");
}

void report_not_support_operation(Console& console, uint32_t index, const CommandExchange&) {
  status_message(console, index, "NOT support %s\n", transaction_params(index).name);
}

void report_not_support_caps_without_ed(Console& console, uint32_t index,
                                        const CommandExchange& x) {
  status_message(console, index, "%s:\n", not_supported_or_error(x.status, kNotSupportCaps));
}

void report_not_supported_caps(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "%s:\n", not_supported_or_error(x.status, kNotSupportedCaps));
}

bool argument_bytes(Console& console, uint32_t index, const uint8_t* parameters, uint32_t count,
                    std::span<const uint8_t>& out) {
  out = {};
  if (count == 0) return true;
  if (parameters == nullptr) {
    console.message(Severity::kError, "%s: no parameter bytes for a count of %u\n",
                    transaction_params(index).name, static_cast<unsigned>(count));
    return false;
  }
  out = std::span<const uint8_t>(parameters, count);
  return true;
}

}  // namespace kvx
