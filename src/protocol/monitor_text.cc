/*
 * Turns each decoded monitoring record into the lines the tool prints on the console, with one
 * print_text overload per record kind and two code-to-name tables that other code can share. Small
 * helpers print 64-bit values as hex in two halves, bit maps as lists of disk numbers, and
 * character fields at their full width through write_received. The overloads keep no state and
 * read only the record they are given. Some records print nothing, or nothing in some modes, so a
 * command's output can be empty.
 */
#include <span>

#include "dataflash/config_text.h"
#include "platform/console.h"
#include "protocol/monitor_records.h"

// The monitoring commands' printouts. Their format strings are the printed texts: keep them as
// they are.

namespace kvx {

namespace {

// %x takes a 32-bit value, so the high and low halves are printed in turn with zero padding:
// 0x100000002 prints as 0x0000000100000002.
void print_hex64(Console& console, uint64_t value) {
  console.print("0x%08x%08x\n", static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

// Lists the set bits from 0 upward as two-digit numbers, each followed by a space, so a map of 0x5
// prints "00 02 " and an empty map prints nothing.
void print_bits(Console& console, uint32_t map) {
  for (unsigned i = 0; i < 32; ++i) {
    if (map & (1u << i)) console.print("%02d ", i);
  }
}

// Writes the field's bytes as received, zero bytes and all, rather than stopping at the first zero
// as a %s would.
void print_chars(Console& console, std::span<const uint8_t> bytes) {
  console.write_received(bytes.data(), bytes.size());
}

// The interface name comes first, then the speed text found for the code; an unknown interface
// prints its own text and returns before the speed is looked at.
void print_disk_type(Console& console, const DiskInfoRecord& r) {
  switch (r.interface) {
    case DiskInterface::kSata:
      console.print("SATA\t");
      break;
    case DiskInterface::kSas:
      console.print("SAS\t");
      break;
    case DiskInterface::kNvme:
      console.print("NVMe\t");
      break;
    case DiskInterface::kUnknown:
      console.print("UNKNOWN type  UNKNOWN speed\t");
      return;
  }
  // A null link_speed, meaning an unknown speed code, prints as UNKNOWN speed.
  if (r.link_speed != nullptr) {
    console.print("%s\n", r.link_speed);
  } else {
    console.print("UNKNOWN speed\n");
  }
}

}  // namespace

// Only 0, 1, 5, 6, 7 and 10 have names; any other code, 2 for instance, prints as UNKNOWN.
const char* raid_mode_text(uint8_t mode) {
  switch (mode) {
    case 0:
      return "RAID0";
    case 1:
      return "RAID1";
    case 5:
      return "RAID5";
    case 6:
      return "RAID6";
    case 7:
      return "JBOD";
    case 10:
      return "RAID10";
    default:
      return "UNKNOWN";
  }
}

// Codes 6 to 14 and anything above 15 have no name and print as UNKNOWN.
const char* raid_status_text(uint8_t status) {
  switch (status) {
    case 0:
      return "Normal";
    case 1:
      return "Critical";
    case 2:
      return "Disable";
    case 3:
      return "Initializing";
    case 4:
      return "Rebuilding";
    case 5:
      return "Verifying";
    case 15:
      return "Deleted";
    default:
      return "UNKNOWN";
  }
}

void print_text(Console& console, const SentRecord& r) {
  switch (r.taken) {
    // A silent write prints nothing, so a transfer sent in many pieces adds no line per piece.
    case SentRecord::Taken::kSilent:
      break;
    case SentRecord::Taken::kStatus:
      console.print("status OK\n");
      break;
    case SentRecord::Taken::kConfigured:
      console.print("update configure OK\n");
      break;
    case SentRecord::Taken::kReset:
      console.print("Reset OK\n");
      break;
    case SentRecord::Taken::kLdromRun:
      console.print("[RUN LDROM] OK\n");
      break;
    case SentRecord::Taken::kApromRun:
      console.print("[RUN APROM] OK\n");
      break;
  }
}

void print_text(Console&, const TestReadRecord&) {}

// Prints the bytes the board read back, not the bytes that were sent.
void print_text(Console& console, const ReadBackRecord& r) {
  const auto& b = r.read_back;
  switch (r.form) {
    case ReadBackRecord::Form::kText:
      console.print("%s", r.label);
      // Exactly width bytes are shown, so a value shorter than its field also puts out its
      // trailing zero bytes.
      print_chars(console, std::span(b).first(r.width));
      console.print("\n");
      break;
    case ReadBackRecord::Form::kMac:
      // %x drops leading zeros, so a byte 0x0a shows as a, not 0a.
      console.print("MAC address %x:%x:%x:%x:%x:%x\n", b[0], b[1], b[2], b[3], b[4], b[5]);
      break;
    case ReadBackRecord::Form::kOem:
      console.print("OEM version  :%02d \n", r.oem_version);
      console.print("OEM platform : ");
      // The first read-back byte is the platform code; the OEM data after it takes the remaining
      // width - 1 bytes, starting at offset 1.
      dflash::print_oem_platform(console, b[0]);
      console.print("\n");
      console.print("OEM data: \n");
      print_chars(console, std::span(b).subspan(1, r.width - 1));
      console.print("\n");
      break;
  }
}

void print_text(Console& console, const BeeperRecord& r) {
  // A set, meaning any nonzero operation, prints nothing; only a get has a state read back to
  // show.
  if (!r.read()) return;
  console.print(r.alarming ? "beep alarming\n" : "beep mute\n");
}

void print_text(Console& console, const LedRecord& r) {
  console.print("led status:\n");
  // Only the value 1 reads as on; any other reported value, 2 included, prints OFF.
  for (size_t k = 0; k < r.count; ++k) console.print("%s ", r.reported[k] == 1 ? "ON" : "OFF");
  console.print("\n");
}

void print_text(Console& console, const FanRecord& r) {
  console.print("FAN status:\n");
  console.print("supported FANs:%d\n", r.supported);
  console.print("installed FANs:%d\n", r.installed);
  console.print("FANs SPEED\n");
  for (size_t i = 0; i < r.shown; ++i) console.print("%d ", r.speed_rpm[i]);
  console.print("\n");
  // When the speed count left no room for the settings, the fans past those shown are counted
  // instead: 8 supported with 5 shown prints FANs not shown:3.
  if (!r.settings_read) {
    console.print("FANs not shown:%d\n", static_cast<int>(r.supported - r.shown));
    return;
  }
  console.print("FAN Manual Control speed:");
  console.print("%d\n", r.manual_speed);
  console.print("FAN mode:");
  console.print("%s\n", r.manual_mode ? "MANUAL" : "AUTO");
  console.print("FAN LOW speed:");
  console.print("%d\n", r.low_speed);
  console.print("FAN HIGH speed:");
  console.print("%d\n", r.high_speed);
}

void print_text(Console& console, const TemperatureRecord& r) {
  console.print("temperature : %d\n", r.temperature_c);
  console.print("temperature threshold low : %d\n", r.threshold_low_c);
  console.print("temperature threshold high : %d\n", r.threshold_high_c);
  console.print("remote temperature : %d\n", r.remote_temperature_c);
  // Only bit 0 of the sensor byte picks the text; the other bits are not read.
  console.print((r.sensor_byte & 1) ? "sensor selection 2nd sensor\n"
                                    : "sensor selection 1st sensor\n");
}

void print_text(Console& console, const RaidIndexRecord& r) {
  console.print("Raid id list :");
  for (size_t k = 0; k < r.raid_id.size(); ++k) {
    // Empty slots (id 0) are skipped, and the entries follow one another on a single line with no
    // separator.
    if (r.raid_id[k] != 0)
      console.print("index[%d] raid ID 0x%08x", static_cast<int>(k), r.raid_id[k]);
  }
  console.print("\n");
}

void print_text(Console& console, const RaidInfoRecord& r) {
  console.print("RAID ID    : 0x%08x\n", r.raid_id);
  // A name that fills its field has no terminator: print at most the field.
  console.print("RAID NAME  : %.*s\n", static_cast<int>(kRaidNameWidth),
                reinterpret_cast<const char*>(r.name.data()));
  console.print("LBA SIZE   : ");
  print_hex64(console, r.lba_size);
  console.print("DISK INVOLVED: ");
  // Bit n of the map stands for disk n, so 0x6 lists disks 01 and 02.
  print_bits(console, r.member_map);
  console.print("\n");
  console.print("RAID MODE  : %s\n", raid_mode_text(r.mode));
  // The block code counts 64 KB units: code 2 prints 128 KB.
  console.print("BLOCK SIZE : %d KB\n", static_cast<int>(r.block_code * kRaidBlockUnitKb));
  // The sector code counts 512-byte units: code 8 prints 4096.
  console.print("SECTOR SIZE: %d \n", static_cast<int>(r.sector_code * kSectorUnitBytes));
  console.print("CACHEPOLICY: %d \n", r.cache_policy);
}

void print_text(Console& console, const RaidStatusRecord& r) {
  console.print("RAID ID    : 0x%08x\n", r.raid_id);
  console.print("DISK INVOLVED: ");
  print_bits(console, r.member_map);
  console.print("\n");
  console.print("RAID MEM DATA CORRUPT:\n");
  print_bits(console, r.corrupt_map);
  console.print("\n");
  console.print("RAID STATUS: %s", raid_status_text(r.status));
}

void print_text(Console& console, const PcieInfoRecord& r) {
  console.print("CntrID    : %02d\n", r.controller);
  console.print("PCIe type : %s", r.type_text);
  console.print("\n");
  console.print("Lanes     : ");
  // Lane counts from 1 to 16 print as two digits; 0 or anything above 16 prints UNKNOWN.
  if (r.lanes >= 1 && r.lanes <= kPcieMaxLanes) {
    console.print("%02d", r.lanes);
  } else {
    console.print("UNKNOWN");
  }
  console.print("\n");
}

void print_text(Console& console, const DiskStatusRecord& r) {
  console.print("ADAPTER    : %02d\n", r.controller);
  console.print("CHANNEL    : %02d\n", r.port);
  // 0 prints N/A, 1 prints OK, and any other value prints FAILED.
  console.print("DISK STATUS: %s", r.status == 0 ? "N/A\n" : r.status == 1 ? "OK\n" : "FAILED\n");
}

void print_text(Console& console, const DiskModelRecord& r) {
  console.print("CntrID    : %02d\n", r.controller);
  console.print("PortID    : %02d\n", r.port);
  console.print("MODEL     : ");
  print_chars(console, r.model);
  console.print("\n");
}

void print_text(Console& console, const DiskSnRecord& r) {
  console.print("CntrID    : %02d\n", r.controller);
  console.print("PortID    : %02d\n", r.port);
  console.print("DISK SN   : ");
  print_chars(console, r.disk_serial_number);
  console.print("\n");
}

void print_text(Console& console, const DiskInfoRecord& r) {
  console.print("CntrID                    : %d\n", r.controller);
  console.print("PortID                    : %d\n", r.port);
  console.print("LogicPortID               : %d\n", r.logical_port);
  console.print("Disk type                 : ");
  // print_disk_type writes the interface and the speed, and also the line's newline when the
  // interface is known.
  print_disk_type(console, r);
  console.print("LBA SIZE                  : ");
  print_hex64(console, r.lba_size);
  console.print("AVAILABLE LBA SIZE        : ");
  print_hex64(console, r.available_lba_size);
  console.print("FW VER                    : ");
  print_chars(console, r.firmware_version);
  console.print("\n");
  console.print("SAS ADDESS                : ");
  print_hex64(console, r.sas_address);
  // As in the RAID record, the code counts 512-byte units: code 8 prints 4096 B.
  console.print("SECTOR SIZE               : %02d B\n",
                static_cast<int>(r.sector_code * kSectorUnitBytes));
  console.print("DISK LANES                : %02d LANES\n", r.lanes);
  console.print("DISK TEMPERATURE          : %02d DEGREES\n", r.temperature_c);
  console.print("DISK TEMPERATURE THRESHOLD: %02d DEGREES\n", r.temperature_threshold_c);
}

void print_text(Console& console, const UpdateTargetsRecord& r) {
  // All eight entries print, empty ones included, and the two option bits are read separately:
  // option 0x12 shows both as Upgrade, 0x02 shows only the APROM.
  for (size_t k = 0; k < UpdateTargetsRecord::kEntries; ++k) {
    const uint8_t option = r.option[k];
    console.print("target[%d]:deviceID(%04x) rev(%d) APROM(%s)  EEPROM(%s)\n", static_cast<int>(k),
                  r.device_id[k], r.revision[k],
                  (option & UpdateTargetsRecord::kAprom) ? "Upgrade" : "NOT Upgrade",
                  (option & UpdateTargetsRecord::kEeprom) ? "Upgrade" : "NOT Upgrade");
  }
}

void print_text(Console& console, const FlashModeRecord& r) {
  // Only modes 1 and 2 have lines of their own; any other value raises a warning that shows it in
  // hex, even though the read itself succeeded.
  if (r.mode == FlashModeRecord::kLdrom) {
    console.print("[flashmode] in LDROM\n");
  } else if (r.mode == FlashModeRecord::kAprom) {
    console.print("[flashmode] in APROM\n");
  } else {
    console.message(Severity::kWarning,
                    "[flashmode]even status OK, but[%x] not show LDROM or APROM\n\n", r.mode);
  }
}

}  // namespace kvx
