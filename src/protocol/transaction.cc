#include "protocol/transaction.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/verbose.h"
#include "protocol/executor.h"

namespace kvx {

namespace {

constexpr TraceStyle Len = TraceStyle::kLen;
constexpr TraceStyle LenColon = TraceStyle::kLenColon;
constexpr TraceStyle LenSpaced = TraceStyle::kLenSpaced;
constexpr TraceStyle Bytes = TraceStyle::kBytes;
constexpr TraceStyle Length = TraceStyle::kLength;
constexpr TraceStyle ReadBack = TraceStyle::kReadBack;
constexpr TraceStyle SendData = TraceStyle::kSendData;
constexpr TraceStyle NoTrace = TraceStyle::kNone;
constexpr ChecksumMessage Plain = ChecksumMessage::kPlain;
constexpr ChecksumMessage After = ChecksumMessage::kExpectedAfter;
constexpr ChecksumMessage Inside = ChecksumMessage::kExpectedInside;
constexpr ChecksumMessage Both = ChecksumMessage::kBoth;
constexpr ChecksumMessage Skip = ChecksumMessage::kSkipped;
constexpr FailureMessage RW = FailureMessage::kReadWrite;
constexpr FailureMessage Bare = FailureMessage::kBare;
constexpr KeptRule Row = KeptRule::kResponseLength;
constexpr KeptRule NoRead = KeptRule::kWriteOnly;
constexpr KeptRule Whole = KeptRule::kWholeFrame;
constexpr KeptRule Comp = KeptRule::kComputed;
constexpr KeptRule Own = KeptRule::kOwn;
constexpr StatusPolicy Rep = StatusPolicy::kReported;
constexpr StatusPolicy Fail = StatusPolicy::kFails;
constexpr StatusPolicy NoSt = StatusPolicy::kNotRead;
constexpr StatusDump NoDump = StatusDump::kNone;
constexpr StatusDump Kept = StatusDump::kKept;
constexpr StatusDump Hdr = StatusDump::kHeader;

// The failure tags are fixed message numbers: scripts match the text after "line".
// clang-format off
constexpr std::array<TransactionParams, kCommandCount> kParams = {{
  // index           name                      label                     trace      check   fail  tag   last  settle kept    status dump    whole  pause
  {kLedControl,      "led_control",            nullptr,                  LenSpaced, Plain,  RW,   3782, -1,   0,     Comp,   Rep,  NoDump, false, 0},
  {kBeepControl,     "beep_control",           nullptr,                  LenSpaced, Plain,  RW,   3854, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kFanControl,      "fan_control",            nullptr,                  LenSpaced, Plain,  RW,   3691, -1,   0,     Comp,   Rep,  NoDump, false, 0},
  {kTempControl,     "temp_control",           "temp control",           LenSpaced, Plain,  RW,   3606, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kGetMac,          "get_mac_address",        nullptr,                  Len,       After,  RW,   1913, -1,   0,     Row,    Rep,  Kept,   true,  0},
  {kUpdateMac,       "set_mac_address",        nullptr,                  ReadBack,  Inside, RW,   2550, -1,   200,   Row,    Rep,  Kept,   true,  0},
  {kGetFwInfo,       "get_fw_info",            nullptr,                  Len,       Plain,  RW,   2617, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kUpdateBootFlag,  "update_boot_flag",       nullptr,                  LenSpaced, Plain,  RW,   2690, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kUpdateSn,        "update_sn",              nullptr,                  LenSpaced, Plain,  RW,   2758, -1,   200,   Row,    Rep,  NoDump, false, 0},
  {kClearDiskStatus, "clear_disk_status",      nullptr,                  Len,       Plain,  RW,   1980, -1,   0,     Row,    Rep,  Hdr,    false, 0},
  {kWriteDiskStatus, "write_disk_status",      nullptr,                  Len,       Plain,  RW,   2051, -1,   0,     Row,    Rep,  Hdr,    false, 0},
  {kReserved,        "",                       nullptr,                  NoTrace,   Skip,   RW,   -1,   -1,   0,     Own,    NoSt, NoDump, false, 0},
  {kUpdateConfig,    "update_config",          nullptr,                  LenColon,  Plain,  RW,   1770, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kUpdateAprom,     "update_firmware",        "update_firmware[APROM]", LenColon,  Plain,  RW,   1125, -1,   10000, Row,    Rep,  NoDump, false, 1000},
  {kContinue,        "update_continue",        nullptr,                  NoTrace,   Plain,  RW,   919,  -1,   0,     Row,    NoSt, NoDump, false, 0},
  {kGetSn,           "get_sn",                 nullptr,                  Len,       Plain,  RW,   3041, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kReset,           "reset_target",           nullptr,                  Len,       Skip,   RW,   3530, -1,   0,     NoRead, NoSt, NoDump, false, 0},
  {kFwVersion,       "firmware_version",       nullptr,                  Len,       Plain,  RW,   1833, -1,   0,     Row,    Rep,  NoDump, true,  0},
  {kRunLdrom,        "run_ldrom",              nullptr,                  Len,       Skip,   RW,   783,  -1,   0,     NoRead, NoSt, NoDump, false, 0},
  {kGetFlashmode,    "get_flashmode",          nullptr,                  Len,       Plain,  RW,   853,  -1,   0,     Row,    Fail, Kept,   false, 0},
  {kDeviceId,        "get_deviceID",           nullptr,                  Len,       Plain,  RW,   635,  -1,   0,     Row,    Fail, Kept,   false, 0},
  {kCapability,      "get_capability",         nullptr,                  Len,       Plain,  RW,   462,  -1,   0,     Row,    Fail, Kept,   false, 0},
  {kRunAprom,        "run_aprom",              nullptr,                  Len,       Skip,   RW,   709,  -1,   0,     NoRead, NoSt, NoDump, false, 0},
  {kSimpleWrite,     "run_test_write",         nullptr,                  NoTrace,   Skip,   RW,   -1,   -1,   0,     Own,    NoSt, NoDump, false, 0},
  {kSimpleRead,      "run_test_read",          nullptr,                  NoTrace,   Skip,   RW,   588,  -1,   0,     Own,    NoSt, NoDump, false, 0},
  {kGetIpaddr,       "ipaddr_get",             nullptr,                  Len,       Plain,  RW,   2898, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetMessage,      "message_get",            nullptr,                  Len,       Plain,  RW,   2971, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kNetUserLogin,    "netdev_login",           nullptr,                  Len,       Both,   RW,   280,  -1,   0,     Row,    Fail, NoDump, false, 0},
  {kNetUserChange,   "netdev_change_username", nullptr,                  Len,       Both,   RW,   341,  -1,   0,     Row,    Fail, NoDump, false, 0},
  {kNetPwdChange,    "netdev_change_password", nullptr,                  Len,       Both,   RW,   402,  -1,   0,     Row,    Fail, NoDump, false, 0},
  {kNetDevMsg,       "device_msg",             nullptr,                  Len,       Both,   Bare, 4050, -1,   0,     Row,    Fail, NoDump, false, 0},
  {kUpdateAlias,     "update_alias",           nullptr,                  LenSpaced, Plain,  RW,   2832, -1,   200,   Row,    Rep,  NoDump, false, 0},
  {kWriteRaidStatus, "write_raid_status",      nullptr,                  Len,       Plain,  RW,   2124, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kWritePcieInfo,   "write_pcie_info",        nullptr,                  Len,       Plain,  RW,   2196, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kWriteDiskModel,  "write_disk_model",       nullptr,                  Len,       Plain,  RW,   2267, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kWriteDiskSn,     "write_disk_sn",          nullptr,                  Len,       Plain,  RW,   2338, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kWriteDiskInfo,   "write_disk_info",        nullptr,                  Len,       Plain,  RW,   2409, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kWriteRaidInfo,   "write_raid_info",        nullptr,                  Len,       Plain,  RW,   2480, -1,   0,     Whole,  Rep,  Hdr,    false, 0},
  {kUpdateDataFlash, "update_dataflash",       nullptr,                  Length,    Plain,  RW,   1446, -1,   1000,  Row,    Rep,  NoDump, false, 0},
  {kGetDataFlash,    "get_dataflash",          nullptr,                  SendData,  Plain,  RW,   1248, 1307, 200,   Row,    Fail, NoDump, false, 0},
  {kGetOemData,      "get_oem",                nullptr,                  LenSpaced, Plain,  RW,   3129, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kUpdateOemData,   "update_oem",             nullptr,                  LenSpaced, Plain,  RW,   3219, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetPortInfo,     "get_port_info",          nullptr,                  LenSpaced, Plain,  RW,   3307, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kSetUpdateTarget, "set_update_target",      nullptr,                  Length,    Plain,  RW,   1587, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kGetUpdateTarget, "get_update_target",      nullptr,                  LenSpaced, Plain,  RW,   1694, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kUpdatePname,     "update_product_name",    nullptr,                  Bytes,     Plain,  RW,   4136, -1,   0,     Row,    Rep,  NoDump, false, 0},
  {kGetPname,        "get_product_name",       nullptr,                  Bytes,     Plain,  RW,   4202, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetRaidIndex,    "get_raid_index",         nullptr,                  Bytes,     Plain,  RW,   4282, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetRaidInfo,     "get_raid_info",          nullptr,                  Bytes,     Plain,  RW,   4367, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetRaidStatus,   "get_raid_status",        nullptr,                  Bytes,     Plain,  RW,   4475, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetPcieInfo,     "get_pcie_info",          nullptr,                  Bytes,     Plain,  RW,   4585, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetDiskStatus,   "get_disk_status",        nullptr,                  Bytes,     Plain,  RW,   4686, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetDiskModel,    "get_disk_model",         nullptr,                  Bytes,     Plain,  RW,   4773, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetDiskSn,       "get_disk_sn",            nullptr,                  Bytes,     Plain,  RW,   4859, -1,   0,     Row,    Rep,  Kept,   false, 0},
  {kGetDiskInfo,     "get_disk_info",          nullptr,                  Bytes,     Plain,  RW,   4945, -1,   0,     Row,    Rep,  Kept,   false, 0},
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

void print_request_trace(TraceStyle style, const char* label, const Frame& request) {
  const int len = static_cast<int>(request.size());
  switch (style) {
    case TraceStyle::kLen:
    case TraceStyle::kLenColon:
      console_printf("%s:to MCU data len:%d,to MCU data: \n", label, len);
      break;
    case TraceStyle::kLenSpaced:
      console_printf("%s:to MCU data len:%d, to MCU data: \n", label, len);
      break;
    case TraceStyle::kBytes:
      console_printf("%s:data %d Bytes to MCU: \n", label, len);
      break;
    case TraceStyle::kLength:
      console_printf("%s :to MCU data length:%d, data: \n", label, len);
      break;
    case TraceStyle::kReadBack:
      console_printf("update mac address command:\n");
      break;
    case TraceStyle::kSendData:
      console_printf("send data:\n");
      break;
    case TraceStyle::kNone:
      return;
  }
  hex_dump(request);
}

void print_response_trace(const TransactionParams& p, const char* label, const CommandExchange& x) {
  const int len = static_cast<int>(x.kept);
  switch (p.trace) {
    case TraceStyle::kLen:
      console_printf("%s get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kLenColon:
    case TraceStyle::kLength:
      console_printf("%s:get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kLenSpaced:
      console_printf("%s get MCU data length:%d, get data:\n", label, len);
      break;
    case TraceStyle::kBytes:
      console_printf("%s get %d Bytes from MCU:\n", label, len);
      break;
    case TraceStyle::kReadBack:
      console_printf("%s read back:\n", label);
      break;
    case TraceStyle::kSendData:
    case TraceStyle::kNone:
      return;
  }
  hex_dump(
      std::span<const uint8_t>(x.response).first(p.trace_whole_response ? kFrameBytes : x.kept));
}

void print_checksum_message(const TransactionParams& p, uint16_t expected, uint16_t echo) {
  switch (p.checksum_message) {
    case ChecksumMessage::kPlain:
      console_printf("[Fail] check sum not match: %s\n", p.name);
      break;
    case ChecksumMessage::kExpectedAfter:
      console_printf("[Fail] check sum not match[%x]: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kExpectedInside:
      console_printf("[Fail] check sum[%x] not match: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kBoth:
      console_printf("[Fail] check sum<0x%04x != 0x%04x> not match: %s\n", expected, echo, p.name);
      break;
    case ChecksumMessage::kSkipped:
      break;
  }
}

}  // namespace

const TransactionParams& transaction_params(uint32_t index) {
  return kParams[index < kCommandCount ? index : kReserved];
}

bool build_request_frame(uint32_t index, std::span<const uint8_t> payload, Frame& request) {
  CommandDescriptor& d = command_descriptor(index);
  if (payload.size() > kReqPayloadRoom) {
    console_printf("%s: %u parameter bytes do not fit the request frame (at most %u)\n",
                   transaction_params(index).name, static_cast<unsigned>(payload.size()),
                   static_cast<unsigned>(kReqPayloadRoom));
    return false;
  }
  request.fill(0);
  request[kReqGroup] = d.group;
  request[kReqCode] = d.code;
  request[kReqParamLow] = static_cast<uint8_t>(d.param & 0xFF);
  request[kReqParamHigh] = static_cast<uint8_t>(d.param >> 8);
  std::copy(payload.begin(), payload.end(), request.begin() + kReqPayload);
  d.checksum = frame_checksum(request);
  return true;
}

TransactionResult command_transaction(uint32_t handle, uint32_t index,
                                      std::span<const uint8_t> payload, CommandExchange& x,
                                      const TransactionOptions& options) {
  const TransactionParams& p = transaction_params(index);
  x = CommandExchange{};
  if (index >= kCommandCount || p.kept_rule == KeptRule::kOwn) {
    console_printf("no command transaction for table index %u\n", static_cast<unsigned>(index));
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
    console_printf("%s: %u response bytes do not fit a frame\n", p.name,
                   static_cast<unsigned>(kept));
    return TransactionResult::kFailed;
  }
  if (!build_request_frame(index, payload, x.request)) return TransactionResult::kFailed;
  const uint16_t expected = command_descriptor(index).checksum;
  const char* label = p.label ? p.label : p.name;
  const bool trace = verbose();

  if (trace && !options.last_piece) print_request_trace(p.trace, label, x.request);
  const uint16_t delay = p.settle_delay_ms;
  const int32_t rc =
      drv_read_write(handle, kFrameBytes, x.request.data(), kept, x.response.data(), &delay);
  x.kept = kept;
  if (trace && kept != 0) print_response_trace(p, label, x);
  if (rc < 0) {
    const int32_t tag =
        options.last_piece && p.failure_tag_last >= 0 ? p.failure_tag_last : p.failure_tag;
    if (p.failure_message == FailureMessage::kBare) {
      console_printf("[Fail] : %s line %d\n", p.name, tag);
    } else {
      console_printf("[Fail] read write: %s line %d\n", p.name, tag);
    }
    return TransactionResult::kFailed;
  }
  if (p.pause_after_ms != 0) channel_port().sleep_ms(p.pause_after_ms);
  if (kept == 0) return TransactionResult::kDone;
  // What was printed from the missing bytes is zeros, not the board's data.
  if (channel_state().read_count < kept) outcome_state().short_read = true;

  const uint16_t echo = load_be16(x.response, kRspEcho);
  if (echo != expected) {
    print_checksum_message(p, expected, echo);
    return TransactionResult::kFailed;
  }
  if (p.status == StatusPolicy::kNotRead) return TransactionResult::kDone;
  x.status = load_be32(x.response, kRspStatus);
  return x.status == 0 ? TransactionResult::kDone : TransactionResult::kNonzeroStatus;
}

int32_t nonzero_status_result(uint32_t index, const CommandExchange& x) {
  const TransactionParams& p = transaction_params(index);
  if (verbose()) {
    const std::span<const uint8_t> response(x.response);
    if (p.status_dump == StatusDump::kKept) hex_dump(response.first(x.kept));
    if (p.status_dump == StatusDump::kHeader) hex_dump(response.first(kRspPayload));
  }
  if (p.status == StatusPolicy::kFails) return -1;
  outcome_state().nonzero_status_reported = true;
  return 0;
}

std::optional<int32_t> run_exchange(uint32_t handle, uint32_t index,
                                    std::span<const uint8_t> payload, CommandExchange& x,
                                    StatusReport report, const TransactionOptions& options) {
  switch (command_transaction(handle, index, payload, x, options)) {
    case TransactionResult::kFailed:
      return -1;
    case TransactionResult::kNonzeroStatus:
      report(index, x);
      return nonzero_status_result(index, x);
    case TransactionResult::kDone:
      break;
  }
  return std::nullopt;
}

const char* not_supported_or_error(uint32_t status, const char* not_supported) {
  return status == kStatusNotSupported ? not_supported : "ERROR";
}

void report_not_supported_command(uint32_t, const CommandExchange&) {
  console_printf("NOT Supported command:\n");
}

void report_not_support_operation(uint32_t index, const CommandExchange&) {
  console_printf("NOT support %s\n", transaction_params(index).name);
}

bool argument_bytes(uint32_t index, const uint8_t* parameters, uint32_t count,
                    std::span<const uint8_t>& out) {
  out = {};
  if (count == 0) return true;
  if (parameters == nullptr) {
    console_printf("%s: no parameter bytes for a count of %u\n", transaction_params(index).name,
                   static_cast<unsigned>(count));
    return false;
  }
  out = std::span<const uint8_t>(parameters, count);
  return true;
}

}  // namespace kvx
