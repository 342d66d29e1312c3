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

constexpr TraceStyle A = TraceStyle::kA;
constexpr TraceStyle A_ = TraceStyle::kAColon;
constexpr TraceStyle B = TraceStyle::kB;
constexpr TraceStyle C = TraceStyle::kC;
constexpr TraceStyle D = TraceStyle::kD;
constexpr TraceStyle Mac = TraceStyle::kSetMac;
constexpr TraceStyle Piece = TraceStyle::kDataflashPiece;
constexpr TraceStyle NoTrace = TraceStyle::kNone;
constexpr ChecksumMessage Plain = ChecksumMessage::kPlain;
constexpr ChecksumMessage After = ChecksumMessage::kExpectedAfter;
constexpr ChecksumMessage Inside = ChecksumMessage::kExpectedInside;
constexpr ChecksumMessage Both = ChecksumMessage::kBoth;
constexpr ChecksumMessage Skip = ChecksumMessage::kSkipped;
constexpr FailureMessage RW = FailureMessage::kReadWrite;
constexpr FailureMessage Bare = FailureMessage::kBare;
constexpr KeptRule Fix = KeptRule::kFixed;
constexpr KeptRule Comp = KeptRule::kComputed;
constexpr KeptRule Own = KeptRule::kOwn;
constexpr StatusPolicy Rep = StatusPolicy::kReported;
constexpr StatusPolicy Fail = StatusPolicy::kFails;
constexpr StatusPolicy NoSt = StatusPolicy::kNotRead;
constexpr StatusDump NoDump = StatusDump::kNone;
constexpr StatusDump Kept = StatusDump::kKept;
constexpr StatusDump Hdr = StatusDump::kHeader;

// clang-format off
constexpr std::array<TransactionParams, kCommandCount> kParams = {{
  // name                     label                     trace  check  fail  tag  last  settle rule kept status dump  whole pause
  {"led_control",             nullptr,                  B,     Plain, RW,   3782, -1,    0,   Comp,  0, Rep,  NoDump, false, 0},
  {"beep_control",            nullptr,                  B,     Plain, RW,   3854, -1,    0,   Fix,   9, Rep,  NoDump, false, 0},
  {"fan_control",             nullptr,                  B,     Plain, RW,   3691, -1,    0,   Comp,  0, Rep,  NoDump, false, 0},
  {"temp_control",            "temp control",           B,     Plain, RW,   3606, -1,    0,   Fix,  15, Rep,  NoDump, false, 0},
  {"get_mac_address",         nullptr,                  A,     After, RW,   1913, -1,    0,   Fix,  14, Rep,  Kept,   true,  0},
  {"set_mac_address",         nullptr,                  Mac,   Inside,RW,   2550, -1,  200,   Fix,  14, Rep,  Kept,   true,  0},
  {"get_fw_info",             nullptr,                  A,     Plain, RW,   2617, -1,    0,   Fix,  17, Rep,  Kept,   false, 0},
  {"update_boot_flag",        nullptr,                  B,     Plain, RW,   2690, -1,    0,   Fix,   8, Rep,  NoDump, false, 0},
  {"update_sn",               nullptr,                  B,     Plain, RW,   2758, -1,  200,   Fix,  21, Rep,  NoDump, false, 0},
  {"clear_disk_status",       nullptr,                  A,     Plain, RW,   1980, -1,    0,   Fix,   8, Rep,  Hdr,    false, 0},
  {"write_disk_status",       nullptr,                  A,     Plain, RW,   2051, -1,    0,   Fix,   8, Rep,  Hdr,    false, 0},
  {"",                        nullptr,                  NoTrace, Skip, RW,  -1, -1,    0,   Own,   0, NoSt, NoDump, false, 0},
  {"update_config",           nullptr,                  A_,    Plain, RW,   1770, -1,    0,   Fix,   8, Rep,  NoDump, false, 0},
  {"update_firmware",         "update_firmware[APROM]", A_,    Plain, RW,   1125, -1, 10000,  Fix,  17, Rep,  NoDump, false, 1000},
  {"update_continue",         nullptr,                  NoTrace, Plain, RW, 919, -1,    0,   Fix,  64, NoSt, NoDump, false, 0},
  {"get_sn",                  nullptr,                  A,     Plain, RW,   3041, -1,    0,   Fix,  21, Rep,  Kept,   false, 0},
  {"reset_target",            nullptr,                  A,     Skip,  RW,   3530, -1,    0,   Fix,   0, NoSt, NoDump, false, 0},
  {"firmware_version",        nullptr,                  A,     Plain, RW,   1833, -1,    0,   Fix,  16, Rep,  NoDump, true,  0},
  {"run_ldrom",               nullptr,                  A,     Skip,  RW,    783, -1,    0,   Fix,   0, NoSt, NoDump, false, 0},
  {"get_flashmode",           nullptr,                  A,     Plain, RW,    853, -1,    0,   Fix,   9, Fail, Kept,   false, 0},
  {"get_deviceID",            nullptr,                  A,     Plain, RW,    635, -1,    0,   Fix,  15, Fail, Kept,   false, 0},
  {"get_capability",          nullptr,                  A,     Plain, RW,    462, -1,    0,   Fix,  12, Fail, Kept,   false, 0},
  {"run_aprom",               nullptr,                  A,     Skip,  RW,    709, -1,    0,   Fix,   0, NoSt, NoDump, false, 0},
  {"run_test_write",          nullptr,                  NoTrace, Skip, RW,  -1, -1,    0,   Own,   0, NoSt, NoDump, false, 0},
  {"run_test_read",           nullptr,                  NoTrace, Skip, RW, 588, -1,    0,   Own,   8, NoSt, NoDump, false, 0},
  {"ipaddr_get",              nullptr,                  A,     Plain, RW,   2898, -1,    0,   Fix,  12, Rep,  Kept,   false, 0},
  {"message_get",             nullptr,                  A,     Plain, RW,   2971, -1,    0,   Fix,  40, Rep,  Kept,   false, 0},
  {"netdev_login",            nullptr,                  A,     Both,  RW,    280, -1,    0,   Fix,  64, Fail, NoDump, false, 0},
  {"netdev_change_username",  nullptr,                  A,     Both,  RW,    341, -1,    0,   Fix,  64, Fail, NoDump, false, 0},
  {"netdev_change_password",  nullptr,                  A,     Both,  RW,    402, -1,    0,   Fix,  64, Fail, NoDump, false, 0},
  {"device_msg",              nullptr,                  A,     Both,  Bare, 4050, -1,    0,   Fix,  64, Fail, NoDump, false, 0},
  {"update_alias",            nullptr,                  B,     Plain, RW,   2832, -1,  200,   Fix,  18, Rep,  NoDump, false, 0},
  {"write_raid_status",       nullptr,                  A,     Plain, RW,   2124, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"write_pcie_info",         nullptr,                  A,     Plain, RW,   2196, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"write_disk_model",        nullptr,                  A,     Plain, RW,   2267, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"write_disk_sn",           nullptr,                  A,     Plain, RW,   2338, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"write_disk_info",         nullptr,                  A,     Plain, RW,   2409, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"write_raid_info",         nullptr,                  A,     Plain, RW,   2480, -1,    0,   Fix,  64, Rep,  Hdr,    false, 0},
  {"update_dataflash",        nullptr,                  D,     Plain, RW,   1446, -1, 1000,   Fix,   8, Rep,  NoDump, false, 0},
  {"get_dataflash",           nullptr,                  Piece, Plain, RW,   1248, 1307, 200,  Fix,  64, Fail, NoDump, false, 0},
  {"get_oem",                 nullptr,                  B,     Plain, RW,   3129, -1,    0,   Fix,  26, Rep,  Kept,   false, 0},
  {"update_oem",              nullptr,                  B,     Plain, RW,   3219, -1,    0,   Fix,  26, Rep,  Kept,   false, 0},
  {"get_port_info",           nullptr,                  B,     Plain, RW,   3307, -1,    0,   Fix,  64, Rep,  Kept,   false, 0},
  {"set_update_target",       nullptr,                  D,     Plain, RW,   1587, -1,    0,   Fix,   8, Rep,  NoDump, false, 0},
  {"get_update_target",       nullptr,                  B,     Plain, RW,   1694, -1,    0,   Fix,  40, Rep,  Kept,   false, 0},
  {"update_product_name",     nullptr,                  C,     Plain, RW,   4136, -1,    0,   Fix,  24, Rep,  NoDump, false, 0},
  {"get_product_name",        nullptr,                  C,     Plain, RW,   4202, -1,    0,   Fix,  24, Rep,  Kept,   false, 0},
  {"get_raid_index",          nullptr,                  C,     Plain, RW,   4282, -1,    0,   Fix,  40, Rep,  Kept,   false, 0},
  {"get_raid_info",           nullptr,                  C,     Plain, RW,   4367, -1,    0,   Fix,  44, Rep,  Kept,   false, 0},
  {"get_raid_status",         nullptr,                  C,     Plain, RW,   4475, -1,    0,   Fix,  21, Rep,  Kept,   false, 0},
  {"get_pcie_info",           nullptr,                  C,     Plain, RW,   4585, -1,    0,   Fix,  11, Rep,  Kept,   false, 0},
  {"get_disk_status",         nullptr,                  C,     Plain, RW,   4686, -1,    0,   Fix,  11, Rep,  Kept,   false, 0},
  {"get_disk_model",          nullptr,                  C,     Plain, RW,   4773, -1,    0,   Fix,  50, Rep,  Kept,   false, 0},
  {"get_disk_sn",             nullptr,                  C,     Plain, RW,   4859, -1,    0,   Fix,  30, Rep,  Kept,   false, 0},
  {"get_disk_info",           nullptr,                  C,     Plain, RW,   4945, -1,    0,   Fix,  48, Rep,  Kept,   false, 0},
}};
// clang-format on

// Every fixed kept length fits a frame; computed ones are checked at run time.
constexpr bool kept_lengths_fit() {
  for (const TransactionParams& p : kParams) {
    if (p.kept > kFrameBytes) return false;
  }
  return true;
}
static_assert(kept_lengths_fit());

void print_request_trace(TraceStyle style, const char* label, const Frame& request) {
  const int len = static_cast<int>(request.size());
  switch (style) {
    case TraceStyle::kA:
    case TraceStyle::kAColon:
      console_printf("%s:to MCU data len:%d,to MCU data: \n", label, len);
      break;
    case TraceStyle::kB:
      console_printf("%s:to MCU data len:%d, to MCU data: \n", label, len);
      break;
    case TraceStyle::kC:
      console_printf("%s:data %d Bytes to MCU: \n", label, len);
      break;
    case TraceStyle::kD:
      console_printf("%s :to MCU data length:%d, data: \n", label, len);
      break;
    case TraceStyle::kSetMac:
      console_printf("update mac address command:\n");
      break;
    case TraceStyle::kDataflashPiece:
      console_printf("send data:\n");
      break;
    case TraceStyle::kNone:
      return;
  }
  hex_dump(request, channel_state().secret_from, channel_state().secret_length);
}

void print_response_trace(const TransactionParams& p, const char* label, const CommandExchange& x) {
  const int len = static_cast<int>(x.kept);
  switch (p.trace) {
    case TraceStyle::kA:
      console_printf("%s get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kAColon:
    case TraceStyle::kD:
      console_printf("%s:get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kB:
      console_printf("%s get MCU data length:%d, get data:\n", label, len);
      break;
    case TraceStyle::kC:
      console_printf("%s get %d Bytes from MCU:\n", label, len);
      break;
    case TraceStyle::kSetMac:
      console_printf("%s read back:\n", label);
      break;
    case TraceStyle::kDataflashPiece:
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
  uint32_t kept = p.kept;
  if (p.kept_rule == KeptRule::kComputed) kept = options.kept.value_or(kFrameBytes + 1);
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
