#include <span>
#include <string>

#include "channel/hex_dump.h"
#include "dataflash/config_text.h"
#include "platform/console.h"
#include "protocol/identity_records.h"

// The identity queries' printouts. Their format strings are the printed texts: keep them as they
// are.

namespace kvx {

namespace {

// Character fields go out byte for byte over their full width, zero bytes included.
void print_chars(std::span<const uint8_t> bytes) {
  console_write_received(bytes.data(), bytes.size());
}

std::string compact_speed(dflash::PortKind kind, unsigned code) {
  return dflash::link_speed_text(kind, code, dflash::SpeedStyle::kCompact);
}

}  // namespace

void print_text(const DeviceIdRecord& r) {
  console_printf("DEVICE ID:%x\n", r.device_id);
  console_printf("PCB version(H):%x\n", r.pcb_version_high);
  console_printf("PCB version(L):%x\n", r.pcb_version_low);
  console_printf("Revision:%x\n", r.revision);
}

void print_text(const CapabilityRecord& r) {
  for (const dflash::FeatureBit& b : dflash::kCapabilityBits) {
    if (r.feature_flags & (1u << b.bit)) console_printf("%s", b.support);
  }
  for (const dflash::FeatureBit& b : dflash::kRaidBits) {
    if (r.raid_mask & (1u << b.bit)) console_printf("%s", b.support);
  }
}

void print_text(const FirmwareVersionRecord& r) {
  const auto& d = r.digits;
  console_printf("Firmware version:%02d.", r.major);
  switch (r.format()) {
    case FirmwareVersionFormat::kShort:
      console_printf("%1d%1d\n", d[0], d[1]);
      break;
    case FirmwareVersionFormat::kLong:
      console_printf("%1d%1d.%1d%1d.%1d%1d\n", d[0], d[1], d[2], d[3], d[4], d[5]);
      break;
    case FirmwareVersionFormat::kUnknown:
      console_printf("UNKnown type, only print out firmware version>>>\n");
      console_printf("Firmware version:%02d.", r.major);
      console_printf("%1d%1d\n", d[0], d[1]);
      break;
  }
}

void print_text(const FirmwareInfoRecord& r) {
  console_printf("FW length:%d\n", r.firmware_length);
  console_printf("BOOT FLAG:0x%x\n", r.boot_flag);
}

void print_text(const SerialNumberRecord& r) {
  console_printf("SN:");
  print_chars(r.serial_number);
  console_printf("\n");
}

void print_text(const MacAddressRecord& r) {
  const auto& mac = r.mac_address;
  console_printf("MAC address %x:%x:%x:%x:%x:%x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void print_text(const IpAddressRecord& r) {
  console_printf("IPADDR:");
  for (size_t i = 0; i < r.ip_address.size(); ++i) {
    console_printf("%d", r.ip_address[i]);
    if (i + 1 < r.ip_address.size()) console_printf(".");
  }
  console_printf("\n");
}

void print_text(const MessageRecord& r) {
  console_printf("message:\n");
  hex_dump(r.message);
  console_printf("\n");
}

void print_text(const DeviceMessageRecord& r) {
  console_printf("Product Name:");
  print_chars(r.product_name);
  console_printf("\nSN:");
  print_chars(r.serial_number);
  console_printf("\nAlias:");
  print_chars(r.alias);
  console_printf("\n");
}

void print_text(const OemDataRecord& r) {
  console_printf("OEM version  : %02d \n", r.oem_version);
  console_printf("OEM platform : ");
  dflash::print_oem_platform(r.platform_code);
  console_printf("\n");
  console_printf("OEM data: \n");
  print_chars(r.data);
  console_printf("\n");
}

void print_text(const PortInfoRecord& r) {
  switch (r.coexistence()) {
    case PortCoexistence::kApart:
      console_printf("NVMe-SAS NOT coexist");
      break;
    case PortCoexistence::kCoexist:
      console_printf("NVMe-SAS coexist");
      break;
    case PortCoexistence::kUnknown:
      console_printf("UnKnow how NVMe/SAS exist");
      break;
  }
  if (r.nvme_present) console_printf("  NVMe(%02d)", r.nvme_ports);
  if (r.sas_sata_present) console_printf("  SAS/SATA(%02d)", r.sas_sata_ports);
  console_printf("\n");

  for (unsigned i = 0; i < r.entries.size(); ++i) {
    const dflash::PortEntry& e = r.entries[i];
    if (!PortInfoRecord::shown(e)) continue;
    console_printf(" --------------- port[%d] --------------\n", i);
    switch (e.type) {
      case dflash::kEntryNvme:
        console_printf(" NVMe: %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kNvme, e.speed).c_str(),
                       dflash::switch_level_text(e.level), e.port);
        break;
      case dflash::kEntrySas:
        console_printf(" SAS : %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kSasSata, e.speed).c_str(),
                       dflash::chip_text(e.level), e.port);
        break;
      case dflash::kEntrySata:
        console_printf(" SATA: %s%s port %02d\n",
                       compact_speed(dflash::PortKind::kSasSata, e.speed).c_str(),
                       dflash::chip_text(e.level), e.port);
        break;
      default:
        console_printf(" UNKnow disk type\n ");
        break;
    }
  }
  console_printf("\n");
}

void print_text(const ProductNameRecord& r) {
  console_printf("Product Name:");
  print_chars(r.product_name);
  console_printf("\n");
}

static_assert(kConfigIdWidth == 15, "the precision of the configID printout");
void print_text(const ConfigIdRecord& r) {
  console_printf("PID(%.15s), VID(%.15s)\n", r.product_id.c_str(), r.vendor_id.c_str());
}

}  // namespace kvx
