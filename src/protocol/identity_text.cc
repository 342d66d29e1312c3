/*
 * Turns each decoded identity record into the console text its query prints, with one overload per
 * record type. Character fields go through print_chars at their full width. Port info relies on
 * dflash's speed, switch-level and chip texts. The format strings, odd spellings and stray spaces
 * included, are the exact text the query tests compare.
 */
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
void print_chars(Console& console, std::span<const uint8_t> bytes) {
  // Writes the whole span, so a serial number of SN12, eight zeros and X reaches the console as
  // all 13 bytes.
  console.write_received(bytes.data(), bytes.size());
}

// The compact text brings its own leading space and trailing tab, as the double space after
// "NVMe:" in the port printout shows.
std::string compact_speed(dflash::PortKind kind, unsigned code) {
  return dflash::link_speed_text(kind, code, dflash::SpeedStyle::kCompact);
}

}  // namespace

void print_text(Console& console, const DeviceIdRecord& r) {
  // No padding: a device id of 0x05121F3D prints as 5121f3d.
  console.print("DEVICE ID:%x\n", r.device_id);
  console.print("PCB version(H):%x\n", r.pcb_version_high);
  console.print("PCB version(L):%x\n", r.pcb_version_low);
  console.print("Revision:%x\n", r.revision);
}

void print_text(Console& console, const CapabilityRecord& r) {
  // Each table entry whose bit is set prints its support text, which carries its own newline;
  // output follows table order, not bit order.
  for (const dflash::FeatureBit& b : dflash::kCapabilityBits) {
    if (r.feature_flags & (1u << b.bit)) console.print("%s", b.support);
  }
  for (const dflash::FeatureBit& b : dflash::kRaidBits) {
    if (r.raid_mask & (1u << b.bit)) console.print("%s", b.support);
  }
}

void print_text(Console& console, const FirmwareVersionRecord& r) {
  const auto& d = r.digits;
  // The major number is two digits, zero-padded: 1 prints as 01.
  console.print("Firmware version:%02d.", r.major);
  switch (r.format()) {
    case FirmwareVersionFormat::kShort:
      console.print("%1d%1d\n", d[0], d[1]);
      break;
    case FirmwareVersionFormat::kLong:
      console.print("%1d%1d.%1d%1d.%1d%1d\n", d[0], d[1], d[2], d[3], d[4], d[5]);
      break;
    // An unknown format code warns, then repeats the prefix with the short form, so code 7 with
    // digits 4 and 6 prints the warning and then 01.46.
    case FirmwareVersionFormat::kUnknown:
      console.print("UNKnown type, only print out firmware version>>>\n");
      console.print("Firmware version:%02d.", r.major);
      console.print("%1d%1d\n", d[0], d[1]);
      break;
  }
}

void print_text(Console& console, const FirmwareInfoRecord& r) {
  // Printed signed, so a length whose bytes are FF FF FF FE shows as -2.
  console.print("FW length:%d\n", r.firmware_length);
  console.print("BOOT FLAG:0x%x\n", r.boot_flag);
}

void print_text(Console& console, const SerialNumberRecord& r) {
  console.print("SN:");
  print_chars(console, r.serial_number);
  console.print("\n");
}

void print_text(Console& console, const MacAddressRecord& r) {
  const auto& mac = r.mac_address;
  // Unpadded hex: 0x0C prints as c and 0x00 as 0.
  console.print("MAC address %x:%x:%x:%x:%x:%x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void print_text(Console& console, const IpAddressRecord& r) {
  console.print("IPADDR:");
  // A dot goes between octets only, as in 192.168.0.10.
  for (size_t i = 0; i < r.ip_address.size(); ++i) {
    console.print("%d", r.ip_address[i]);
    if (i + 1 < r.ip_address.size()) console.print(".");
  }
  console.print("\n");
}

void print_text(Console& console, const MessageRecord& r) {
  console.print("message:\n");
  hex_dump(console, r.message);
  console.print("\n");
}

void print_text(Console& console, const DeviceMessageRecord& r) {
  console.print("Product Name:");
  print_chars(console, r.product_name);
  console.print("\nSN:");
  print_chars(console, r.serial_number);
  console.print("\nAlias:");
  print_chars(console, r.alias);
  console.print("\n");
}

void print_text(Console& console, const OemDataRecord& r) {
  console.print("OEM version  : %02d \n", r.oem_version);
  console.print("OEM platform : ");
  // Prints a name with its leading space, or nothing for a code without one.
  dflash::print_oem_platform(console, r.platform_code);
  console.print("\n");
  console.print("OEM data: \n");
  print_chars(console, r.data);
  console.print("\n");
}

void print_text(Console& console, const PortInfoRecord& r) {
  switch (r.coexistence()) {
    case PortCoexistence::kApart:
      console.print("NVMe-SAS NOT coexist");
      break;
    case PortCoexistence::kCoexist:
      console.print("NVMe-SAS coexist");
      break;
    case PortCoexistence::kUnknown:
      console.print("UnKnow how NVMe/SAS exist");
      break;
  }
  if (r.nvme_present) console.print("  NVMe(%02d)", r.nvme_ports);
  if (r.sas_sata_present) console.print("  SAS/SATA(%02d)", r.sas_sata_ports);
  console.print("\n");

  // i is the entry's slot, so hidden entries leave gaps in the printed numbers, as in port[0],
  // port[2], port[3].
  for (unsigned i = 0; i < r.entries.size(); ++i) {
    const dflash::PortEntry& e = r.entries[i];
    if (!PortInfoRecord::shown(e)) continue;
    console.print(" --------------- port[%d] --------------\n", i);
    switch (e.type) {
      case dflash::kEntryNvme:
        console.print(" NVMe: %s%s port %02d\n",
                      compact_speed(dflash::PortKind::kNvme, e.speed).c_str(),
                      dflash::switch_level_text(e.level), e.port);
        break;
      // SAS and SATA take their chip text from the level field, where NVMe takes its switch level.
      case dflash::kEntrySas:
        console.print(" SAS : %s%s port %02d\n",
                      compact_speed(dflash::PortKind::kSasSata, e.speed).c_str(),
                      dflash::chip_text(e.level), e.port);
        break;
      case dflash::kEntrySata:
        console.print(" SATA: %s%s port %02d\n",
                      compact_speed(dflash::PortKind::kSasSata, e.speed).c_str(),
                      dflash::chip_text(e.level), e.port);
        break;
      default:
        // Reached by any other type, including type 0 with a non-zero speed; the line ends in a
        // newline and a space.
        console.print(" UNKnow disk type\n ");
        break;
    }
  }
  // With no entry shown, the printout ends in two newlines after the mode line.
  console.print("\n");
}

void print_text(Console& console, const ProductNameRecord& r) {
  console.print("Product Name:");
  print_chars(console, r.product_name);
  console.print("\n");
}

// The %.15s precision below is written by hand; this ties it to kConfigIdWidth.
static_assert(kConfigIdWidth == 15, "the precision of the configID printout");
void print_text(Console& console, const ConfigIdRecord& r) {
  // Each ID stops at 15 characters or its first zero, whichever comes first.
  console.print("PID(%.15s), VID(%.15s)\n", r.product_id.c_str(), r.vendor_id.c_str());
}

}  // namespace kvx
