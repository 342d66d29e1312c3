#include "protocol/identity_ops.h"

#include <algorithm>
#include <string>

#include "dataflash/config_text.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/board_fields.h"
#include "protocol/frame.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// Response layouts (offsets into the response frame).
constexpr size_t kDevIdValue = 8, kDevIdPcbHigh = 12, kDevIdPcbLow = 13, kDevIdRevision = 14;
constexpr size_t kCapFlags = 8, kCapRaidMask = 10;
constexpr size_t kFwMajor = 8, kFwDigits = 9, kFwFormat = 15;
constexpr size_t kFwInfoLength = 12, kFwInfoBootFlag = 16;
constexpr size_t kSnField = 8;
constexpr size_t kMacField = 8;
constexpr size_t kIpField = 8, kIpWidth = 4;
constexpr size_t kMessageField = 8, kMessageWidth = 32;
constexpr size_t kOemVersion = 8, kOemPlatform = 9, kOemData = 10;
constexpr size_t kPortConfig = 8, kPortEntries = 10;
constexpr size_t kPnameField = 8;
constexpr size_t kMsgAlias = 8;
constexpr size_t kMsgSn = 18;
constexpr size_t kMsgPname = 31, kMsgPnameWidth = 32;
static_assert(kMsgAlias + kAliasWidth <= kMsgSn && kMsgSn + dflash::kSnWidth <= kMsgPname);
static_assert(kMsgPname + kMsgPnameWidth <= kFrameBytes);
static_assert(kPortEntries + 2 * dflash::kPortCount <= kFrameBytes);
static_assert(kOemData + dflash::kOemDataWidth <= kFrameBytes);

std::span<const uint8_t> field(const CommandExchange& x, size_t offset, size_t width) {
  return std::span<const uint8_t>(x.response).subspan(offset, width);
}

// Character fields go out byte for byte over their full width, zero bytes included.
void print_chars(std::span<const uint8_t> bytes) {
  console_write_received(bytes.data(), bytes.size());
}

[[nodiscard]] bool out_fits(std::span<uint8_t> out, size_t needed, uint32_t index) {
  if (out.empty() || out.size() >= needed) return true;
  console_printf("%s: out-buffer of %u bytes, %u needed\n", transaction_params(index).name,
                 static_cast<unsigned>(out.size()), static_cast<unsigned>(needed));
  return false;
}

std::string compact_speed(dflash::PortKind kind, unsigned code) {
  return dflash::link_speed_text(kind, code, dflash::SpeedStyle::kCompact);
}

}  // namespace

int32_t get_mac_address(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange&) {
    console_printf("invalid status:\n");
  };
  if (auto done = run_exchange(handle, index, {}, x, report)) return *done;
  const auto mac = field(x, kMacField, kMacWidth);
  console_printf("MAC address %x:%x:%x:%x:%x:%x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return 0;
}

int32_t get_fw_info(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange&) {
    console_printf("invalid status\n");
  };
  if (auto done = run_exchange(handle, index, {}, x, report)) return *done;
  console_printf("FW length:%d\n", static_cast<int32_t>(load_be32(x.response, kFwInfoLength)));
  console_printf("BOOT FLAG:0x%x\n", x.response[kFwInfoBootFlag]);
  return 0;
}

int32_t get_sn(uint32_t handle, uint32_t index, const uint8_t*, uint32_t, std::span<uint8_t> out) {
  if (!out_fits(out, dflash::kSnWidth, index)) return -1;
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange&) {
    console_printf("get SN NOT Supported:\n");
  };
  if (auto done = run_exchange(handle, index, {}, x, report)) return *done;
  const auto sn = field(x, kSnField, dflash::kSnWidth);
  if (!out.empty()) {
    std::copy(sn.begin(), sn.end(), out.begin());
    return 0;
  }
  console_printf("SN:");
  print_chars(sn);
  console_printf("\n");
  return 0;
}

int32_t firmware_version(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_supported_caps)) return *done;
  const uint8_t major = x.response[kFwMajor];
  const auto d = field(x, kFwDigits, 6);
  console_printf("Firmware version:%02d.", major);
  switch (x.response[kFwFormat]) {
    case 0:
      console_printf("%1d%1d\n", d[0], d[1]);
      break;
    case 1:
      console_printf("%1d%1d.%1d%1d.%1d%1d\n", d[0], d[1], d[2], d[3], d[4], d[5]);
      break;
    default:
      console_printf("UNKnown type, only print out firmware version>>>\n");
      console_printf("Firmware version:%02d.", major);
      console_printf("%1d%1d\n", d[0], d[1]);
      break;
  }
  return 0;
}

int32_t get_deviceID(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_support_caps)) return *done;
  console_printf("DEVICE ID:%x\n", load_be32(x.response, kDevIdValue));
  console_printf("PCB version(H):%x\n", x.response[kDevIdPcbHigh]);
  console_printf("PCB version(L):%x\n", x.response[kDevIdPcbLow]);
  console_printf("Revision:%x\n", x.response[kDevIdRevision]);
  return 0;
}

int32_t get_capability(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_support_caps)) return *done;
  const uint8_t flags = x.response[kCapFlags];
  for (const dflash::FeatureBit& b : dflash::kCapabilityBits) {
    if (flags & (1u << b.bit)) console_printf("%s", b.support);
  }
  const uint16_t raid = load_be16(x.response, kCapRaidMask);
  for (const dflash::FeatureBit& b : dflash::kRaidBits) {
    if (raid & (1u << b.bit)) console_printf("%s", b.support);
  }
  return 0;
}

int32_t ipaddr_get(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_supported_command)) return *done;
  const auto ip = field(x, kIpField, kIpWidth);
  console_printf("IPADDR:");
  for (size_t i = 0; i < ip.size(); ++i) {
    console_printf("%d", ip[i]);
    if (i + 1 < ip.size()) console_printf(".");
  }
  console_printf("\n");
  return 0;
}

int32_t message_get(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_supported_command)) return *done;
  console_printf("message:\n");
  hex_dump(field(x, kMessageField, kMessageWidth));
  console_printf("\n");
  return 0;
}

int32_t device_msg(uint32_t handle, uint32_t index, const uint8_t*, uint32_t,
                   std::span<uint8_t> out) {
  if (!out_fits(out, kRspPayloadRoom, index)) return -1;
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange&) {
    console_printf("network device msg failed \n");
  };
  if (auto done = run_exchange(handle, index, {}, x, report)) return *done;
  if (!out.empty()) {
    const auto all = field(x, kRspPayload, kRspPayloadRoom);
    std::copy(all.begin(), all.end(), out.begin());
  }
  console_printf("Product Name:");
  print_chars(field(x, kMsgPname, kMsgPnameWidth));
  console_printf("\nSN:");
  print_chars(field(x, kMsgSn, dflash::kSnWidth));
  console_printf("\nAlias:");
  print_chars(field(x, kMsgAlias, kAliasWidth));
  console_printf("\n");
  return 0;
}

int32_t get_oem(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                std::span<uint8_t> out) {
  std::span<const uint8_t> payload;
  if (!out_fits(out, kOemRecordWidth, index) ||
      !argument_bytes(index, parameters, count, payload)) {
    return -1;
  }
  CommandExchange x;
  if (auto done = run_exchange(handle, index, payload, x, report_not_support_operation))
    return *done;
  if (!out.empty()) {
    const auto all = field(x, kOemVersion, kOemRecordWidth);
    std::copy(all.begin(), all.end(), out.begin());
  }
  console_printf("OEM version  : %02d \n", x.response[kOemVersion]);
  console_printf("OEM platform : ");
  dflash::print_oem_platform(x.response[kOemPlatform]);
  console_printf("\n");
  console_printf("OEM data: \n");
  print_chars(field(x, kOemData, dflash::kOemDataWidth));
  console_printf("\n");
  return 0;
}

int32_t get_port_info(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> payload;
  if (!argument_bytes(index, parameters, count, payload)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(handle, index, payload, x, report_not_support_operation))
    return *done;
  const uint16_t config = load_be16(x.response, kPortConfig);
  switch ((config >> dflash::kPortModeShift) & 0x3) {
    case 1:
      console_printf("NVMe-SAS NOT coexist");
      break;
    case 2:
      console_printf("NVMe-SAS coexist");
      break;
    default:
      console_printf("UnKnow how NVMe/SAS exist");
      break;
  }
  if (config & dflash::kPortNvmeOn) {
    console_printf("  NVMe(%02d)", ((config >> dflash::kPortNvmeCntShift) & 0xF) + 1);
  }
  if (config & dflash::kPortSasOn) {
    console_printf("  SAS/SATA(%02d)", ((config >> dflash::kPortSasCntShift) & 0xF) + 1);
  }
  console_printf("\n");

  for (unsigned i = 0; i < dflash::kPortCount; ++i) {
    const uint16_t entry = load_be16(x.response, kPortEntries + 2 * i);
    const unsigned type = (entry >> dflash::kEntryTypeShift) & 0x3;
    const unsigned speed = (entry >> dflash::kEntrySpeedShift) & 0xF;
    const unsigned level = (entry >> dflash::kEntrySwitchShift) & 0x7;
    const unsigned port = (entry >> dflash::kEntryPortShift) & 0x1F;
    if (type == 0 && speed == 0) continue;
    console_printf(" --------------- port[%d] --------------\n", i);
    switch (type) {
      case 3:
        console_printf(" NVMe: %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kNvme, speed).c_str(),
                       dflash::switch_level_text(level), port);
        break;
      case 2:
        console_printf(" SAS : %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kSasSata, speed).c_str(),
                       dflash::chip_text(level), port);
        break;
      case 1:
        console_printf(" SATA: %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kSasSata, speed).c_str(),
                       dflash::chip_text(level), port);
        break;
      default:
        console_printf(" UNKnow disk type\n ");
        break;
    }
  }
  console_printf("\n");
  return 0;
}

int32_t get_product_name(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_not_supported_command)) return *done;
  console_printf("Product Name:");
  print_chars(field(x, kPnameField, dflash::kProductNameWidth));
  console_printf("\n");
  return 0;
}

}  // namespace kvx
