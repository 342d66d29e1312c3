/*
 * Each operation runs one command exchange through run_exchange, passing a status reporter that
 * prints its own rejection text. On success it decodes fixed offsets of the response frame into a
 * typed record and hands that record to report. Operations that take an out span first check its
 * size with out_fits, before any exchange. When the span is non-empty they also copy raw response
 * bytes into it. The static_asserts keep the fixed field layouts inside the frame.
 * identity_operations pairs each command index with its operation for the command table.
 */
#include "protocol/identity_ops.h"

#include <algorithm>
#include <array>

#include "dataflash/config_text.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/board_fields.h"
#include "protocol/frame.h"
#include "protocol/identity_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// Response layouts (offsets into the response frame).
constexpr size_t kDevIdValue = 8, kDevIdPcbHigh = 12, kDevIdPcbLow = 13, kDevIdRevision = 14;
// Each constant is a byte offset into the whole response frame, so most payload fields begin at
// offset 8.
constexpr size_t kCapFlags = 8, kCapRaidMask = 10;
constexpr size_t kFwMajor = 8, kFwDigits = 9, kFwFormat = 15;
constexpr size_t kFwInfoLength = 12, kFwInfoBootFlag = 16;
constexpr size_t kSnField = 8;
constexpr size_t kMacField = 8;
constexpr size_t kIpField = 8;
constexpr size_t kMessageField = 8;
constexpr size_t kOemVersion = 8, kOemPlatform = 9, kOemData = 10;
constexpr size_t kPortConfig = 8, kPortEntries = 10;
constexpr size_t kPnameField = 8;
constexpr size_t kMsgAlias = 8;
constexpr size_t kMsgSn = 18;
constexpr size_t kMsgPname = 31;
// Keeps the device message's alias, serial number and product name fields in that order without
// overlap, and keeps the name field ending inside the frame.
static_assert(kMsgAlias + kAliasWidth <= kMsgSn && kMsgSn + dflash::kSnWidth <= kMsgPname);
static_assert(kMsgPname + kDeviceMessageNameWidth <= kFrameBytes);
// Port entries are 16-bit words, so kPortCount of them need 2 * kPortCount bytes from offset 10.
static_assert(kPortEntries + 2 * dflash::kPortCount <= kFrameBytes);
static_assert(kOemData + dflash::kOemDataWidth <= kFrameBytes);

// offset + width must lie inside the response frame; the static_asserts above check this for the
// fixed layouts.
std::span<const uint8_t> field(const CommandExchange& x, size_t offset, size_t width) {
  return std::span<const uint8_t>(x.response).subspan(offset, width);
}

// The width N comes from the destination array, so a record field always receives exactly its own
// size.
template <size_t N>
void copy_field(const CommandExchange& x, size_t offset, std::array<uint8_t, N>& to) {
  const auto from = field(x, offset, N);
  std::copy(from.begin(), from.end(), to.begin());
}

// An empty out span means the caller wants only the reported record, so it passes. Otherwise the
// span must hold needed bytes; for example, 10 bytes against 16 needed prints the error and
// returns false, so the caller returns -1 without any exchange.
[[nodiscard]] bool out_fits(Console& console, std::span<uint8_t> out, size_t needed,
                            uint32_t index) {
  if (out.empty() || out.size() >= needed) return true;
  console.message(Severity::kError, "%s: out-buffer of %u bytes, %u needed\n",
                  transaction_params(index).name, static_cast<unsigned>(out.size()),
                  static_cast<unsigned>(needed));
  return false;
}

// The config word is read big-endian at offset 8, and kPortCount big-endian entry words start at
// offset 10, two bytes apart.
PortInfoRecord decode_port_info(const CommandExchange& x) {
  std::array<uint16_t, dflash::kPortCount> words{};
  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    words[i] = load_be16(x.response, kPortEntries + 2 * i);
  }
  return port_info_of(load_be16(x.response, kPortConfig), words);
}

}  // namespace

// The two port counts are stored as field + 1, so a count field of 0 means one port. Both the raw
// entry words and their decoded entries are kept in the record.
PortInfoRecord port_info_of(uint16_t config_word,
                            const std::array<uint16_t, dflash::kPortCount>& words) {
  PortInfoRecord r;
  r.config_word = config_word;
  r.mode = static_cast<uint8_t>(
      dflash::port_field(config_word, dflash::kPortModeShift, dflash::kPortModeMask));
  r.nvme_present = (config_word & dflash::kPortNvmeOn) != 0;
  r.nvme_ports = static_cast<uint8_t>(
      dflash::port_field(config_word, dflash::kPortNvmeCntShift, dflash::kPortCntMask) + 1);
  r.sas_sata_present = (config_word & dflash::kPortSasOn) != 0;
  r.sas_sata_ports = static_cast<uint8_t>(
      dflash::port_field(config_word, dflash::kPortSasCntShift, dflash::kPortCntMask) + 1);
  r.entry_words = words;
  for (size_t i = 0; i < dflash::kPortCount; ++i) r.entries[i] = dflash::port_entry_of(words[i]);
  return r;
}

// The parameters are ignored and the request carries an empty payload.
int32_t get_mac_address(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "invalid status:\n");
  };
  // An engaged result means the exchange ended early, through failure or a refused status, and
  // that value is returned as is; only otherwise does x hold a response worth decoding.
  if (auto done = run_exchange(board, index, {}, x, status)) return *done;
  MacAddressRecord r;
  copy_field(x, kMacField, r.mac_address);
  report(board, r);
  return 0;
}

int32_t get_fw_info(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "invalid status\n");
  };
  if (auto done = run_exchange(board, index, {}, x, status)) return *done;
  // The length is read big-endian and cast to signed, so values from 0x80000000 upward come out
  // negative.
  report(board, FirmwareInfoRecord{
                    .firmware_length = static_cast<int32_t>(load_be32(x.response, kFwInfoLength)),
                    .boot_flag = x.response[kFwInfoBootFlag]});
  return 0;
}

// With a non-empty out, the raw serial bytes go to the caller and nothing is reported; with an
// empty out, a SerialNumberRecord is reported instead.
int32_t get_sn(Board& board, uint32_t index, const uint8_t*, uint32_t, std::span<uint8_t> out) {
  if (!out_fits(board.console(), out, dflash::kSnWidth, index)) return -1;
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "get SN NOT Supported:\n");
  };
  if (auto done = run_exchange(board, index, {}, x, status)) return *done;
  const auto sn = field(x, kSnField, dflash::kSnWidth);
  if (!out.empty()) {
    std::copy(sn.begin(), sn.end(), out.begin());
    return 0;
  }
  SerialNumberRecord r;
  copy_field(x, kSnField, r.serial_number);
  report(board, r);
  return 0;
}

// Yields an empty string on any failure. Otherwise it yields the bytes before the first zero, or
// the whole field when no zero byte is present. Because sn is non-empty, no record is reported.
std::string read_serial_number(Board& board) {
  std::array<uint8_t, dflash::kSnWidth> sn{};
  if (get_sn(board, kGetSn, nullptr, 0, sn) != 0) return {};
  return {sn.begin(), std::find(sn.begin(), sn.end(), uint8_t{0})};
}

// The refused status is reported through report_not_supported_caps, while get_deviceID and
// get_capability use the variant without ed.
int32_t firmware_version(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_supported_caps)) return *done;
  FirmwareVersionRecord r;
  r.major = x.response[kFwMajor];
  copy_field(x, kFwDigits, r.digits);
  r.format_code = x.response[kFwFormat];
  report(board, r);
  return 0;
}

int32_t get_deviceID(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_support_caps_without_ed))
    return *done;
  report(board, DeviceIdRecord{.device_id = load_be32(x.response, kDevIdValue),
                               .pcb_version_high = x.response[kDevIdPcbHigh],
                               .pcb_version_low = x.response[kDevIdPcbLow],
                               .revision = x.response[kDevIdRevision]});
  return 0;
}

int32_t get_capability(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_support_caps_without_ed))
    return *done;
  report(board, CapabilityRecord{.feature_flags = x.response[kCapFlags],
                                 .raid_mask = load_be16(x.response, kCapRaidMask)});
  return 0;
}

int32_t ipaddr_get(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_supported_command)) return *done;
  IpAddressRecord r;
  copy_field(x, kIpField, r.ip_address);
  report(board, r);
  return 0;
}

int32_t message_get(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_supported_command)) return *done;
  MessageRecord r;
  copy_field(x, kMessageField, r.message);
  report(board, r);
  return 0;
}

// Unlike get_sn, the record is reported even when out is given. out receives kRspPayloadRoom bytes
// from kRspPayload, the whole response payload.
int32_t device_msg(Board& board, uint32_t index, const uint8_t*, uint32_t, std::span<uint8_t> out) {
  if (!out_fits(board.console(), out, kRspPayloadRoom, index)) return -1;
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "network device msg failed \n");
  };
  if (auto done = run_exchange(board, index, {}, x, status)) return *done;
  if (!out.empty()) {
    const auto all = field(x, kRspPayload, kRspPayloadRoom);
    std::copy(all.begin(), all.end(), out.begin());
  }
  DeviceMessageRecord r;
  copy_field(x, kMsgPname, r.product_name);
  copy_field(x, kMsgSn, r.serial_number);
  copy_field(x, kMsgAlias, r.alias);
  report(board, r);
  return 0;
}

// Both the out size and the argument bytes are checked before the exchange, and either failure
// returns -1. The argument bytes become the request payload.
int32_t get_oem(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                std::span<uint8_t> out) {
  Console& console = board.console();
  std::span<const uint8_t> payload;
  if (!out_fits(console, out, kOemRecordWidth, index) ||
      !argument_bytes(console, index, parameters, count, payload)) {
    return -1;
  }
  CommandExchange x;
  if (auto done = run_exchange(board, index, payload, x, report_not_support_operation))
    return *done;
  if (!out.empty()) {
    // out receives the version byte, the platform byte and the data together, starting at offset
    // 8.
    const auto all = field(x, kOemVersion, kOemRecordWidth);
    std::copy(all.begin(), all.end(), out.begin());
  }
  OemDataRecord r;
  // The offset is read back from the first request payload byte, which is the caller's own
  // argument.
  r.offset = x.request[kReqPayload];
  r.oem_version = x.response[kOemVersion];
  r.platform_code = x.response[kOemPlatform];
  copy_field(x, kOemData, r.data);
  report(board, r);
  return 0;
}

// The argument bytes are checked and sent as the payload, and the response is decoded through
// decode_port_info.
int32_t get_port_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> payload;
  if (!argument_bytes(console, index, parameters, count, payload)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(board, index, payload, x, report_not_support_operation))
    return *done;
  report(board, decode_port_info(x));
  return 0;
}

int32_t get_product_name(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_not_supported_command)) return *done;
  ProductNameRecord r;
  copy_field(x, kPnameField, r.product_name);
  report(board, r);
  return 0;
}

// The array is static, so the returned span stays valid for the whole program. Each row pairs a
// command index with common<> of its operation.
std::span<const OperationRow> identity_operations() {
  static constexpr OperationRow kRows[] = {
      {kGetMac, common<get_mac_address>},
      {kGetFwInfo, common<get_fw_info>},
      {kGetSn, common<get_sn>},
      {kFwVersion, common<firmware_version>},
      {kDeviceId, common<get_deviceID>},
      {kCapability, common<get_capability>},
      {kGetIpaddr, common<ipaddr_get>},
      {kGetMessage, common<message_get>},
      {kNetDevMsg, common<device_msg>},
      {kGetOemData, common<get_oem>},
      {kGetPortInfo, common<get_port_info>},
      {kGetPname, common<get_product_name>},
  };
  return kRows;
}

}  // namespace kvx
