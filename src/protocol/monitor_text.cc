#include <span>

#include "dataflash/config_text.h"
#include "platform/console.h"
#include "protocol/monitor_records.h"

// The monitoring commands' printouts. Their format strings are the printed texts: keep them as
// they are.

namespace kvx {

namespace {

void print_hex64(uint64_t value) {
  console_printf("0x%08x%08x\n", static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

void print_bits(uint32_t map) {
  for (unsigned i = 0; i < 32; ++i) {
    if (map & (1u << i)) console_printf("%02d ", i);
  }
}

void print_chars(std::span<const uint8_t> bytes) {
  console_write_received(bytes.data(), bytes.size());
}

void print_disk_type(const DiskInfoRecord& r) {
  switch (r.interface) {
    case DiskInterface::kSata:
      console_printf("SATA\t");
      break;
    case DiskInterface::kSas:
      console_printf("SAS\t");
      break;
    case DiskInterface::kNvme:
      console_printf("NVMe\t");
      break;
    case DiskInterface::kUnknown:
      console_printf("UNKNOWN type  UNKNOWN speed\t");
      return;
  }
  if (r.link_speed != nullptr) {
    console_printf("%s\n", r.link_speed);
  } else {
    console_printf("UNKNOWN speed\n");
  }
}

}  // namespace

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

void print_text(const SentRecord& r) {
  switch (r.taken) {
    case SentRecord::Taken::kSilent:
      break;
    case SentRecord::Taken::kStatus:
      console_printf("status OK\n");
      break;
    case SentRecord::Taken::kConfigured:
      console_printf("update configure OK\n");
      break;
    case SentRecord::Taken::kReset:
      console_printf("Reset OK\n");
      break;
    case SentRecord::Taken::kLdromRun:
      console_printf("[RUN LDROM] OK\n");
      break;
    case SentRecord::Taken::kApromRun:
      console_printf("[RUN APROM] OK\n");
      break;
  }
}

void print_text(const TestReadRecord&) {}

void print_text(const ReadBackRecord& r) {
  const auto& b = r.read_back;
  switch (r.form) {
    case ReadBackRecord::Form::kText:
      console_printf("%s", r.label);
      print_chars(std::span(b).first(r.width));
      console_printf("\n");
      break;
    case ReadBackRecord::Form::kMac:
      console_printf("MAC address %x:%x:%x:%x:%x:%x\n", b[0], b[1], b[2], b[3], b[4], b[5]);
      break;
    case ReadBackRecord::Form::kOem:
      console_printf("OEM version  :%02d \n", r.oem_version);
      console_printf("OEM platform : ");
      dflash::print_oem_platform(b[0]);
      console_printf("\n");
      console_printf("OEM data: \n");
      print_chars(std::span(b).subspan(1, r.width - 1));
      console_printf("\n");
      break;
  }
}

void print_text(const BeeperRecord& r) {
  if (!r.read()) return;
  console_printf(r.alarming ? "beep alarming\n" : "beep mute\n");
}

void print_text(const LedRecord& r) {
  console_printf("led status:\n");
  for (size_t k = 0; k < r.count; ++k) console_printf("%s ", r.reported[k] == 1 ? "ON" : "OFF");
  console_printf("\n");
}

void print_text(const FanRecord& r) {
  console_printf("FAN status:\n");
  console_printf("supported FANs:%d\n", r.supported);
  console_printf("installed FANs:%d\n", r.installed);
  console_printf("FANs SPEED\n");
  for (size_t i = 0; i < r.shown; ++i) console_printf("%d ", r.speed_rpm[i]);
  console_printf("\n");
  if (!r.settings_read) {
    console_printf("FANs not shown:%d\n", static_cast<int>(r.supported - r.shown));
    return;
  }
  console_printf("FAN Manual Control speed:");
  console_printf("%d\n", r.manual_speed);
  console_printf("FAN mode:");
  console_printf("%s\n", r.manual_mode ? "MANUAL" : "AUTO");
  console_printf("FAN LOW speed:");
  console_printf("%d\n", r.low_speed);
  console_printf("FAN HIGH speed:");
  console_printf("%d\n", r.high_speed);
}

void print_text(const TemperatureRecord& r) {
  console_printf("temperature : %d\n", r.temperature_c);
  console_printf("temperature threshold low : %d\n", r.threshold_low_c);
  console_printf("temperature threshold high : %d\n", r.threshold_high_c);
  console_printf("remote temperature : %d\n", r.remote_temperature_c);
  console_printf((r.sensor_byte & 1) ? "sensor selection 2nd sensor\n"
                                     : "sensor selection 1st sensor\n");
}

void print_text(const RaidIndexRecord& r) {
  console_printf("Raid id list :");
  for (size_t k = 0; k < r.raid_id.size(); ++k) {
    if (r.raid_id[k] != 0)
      console_printf("index[%d] raid ID 0x%08x", static_cast<int>(k), r.raid_id[k]);
  }
  console_printf("\n");
}

void print_text(const RaidInfoRecord& r) {
  console_printf("RAID ID    : 0x%08x\n", r.raid_id);
  // A name that fills its field has no terminator: print at most the field.
  console_printf("RAID NAME  : %.*s\n", static_cast<int>(kRaidNameWidth),
                 reinterpret_cast<const char*>(r.name.data()));
  console_printf("LBA SIZE   : ");
  print_hex64(r.lba_size);
  console_printf("DISK INVOLVED: ");
  print_bits(r.member_map);
  console_printf("\n");
  console_printf("RAID MODE  : %s\n", raid_mode_text(r.mode));
  console_printf("BLOCK SIZE : %d KB\n", static_cast<int>(r.block_code * kRaidBlockUnitKb));
  console_printf("SECTOR SIZE: %d \n", static_cast<int>(r.sector_code * kSectorUnitBytes));
  console_printf("CACHEPOLICY: %d \n", r.cache_policy);
}

void print_text(const RaidStatusRecord& r) {
  console_printf("RAID ID    : 0x%08x\n", r.raid_id);
  console_printf("DISK INVOLVED: ");
  print_bits(r.member_map);
  console_printf("\n");
  console_printf("RAID MEM DATA CORRUPT:\n");
  print_bits(r.corrupt_map);
  console_printf("\n");
  console_printf("RAID STATUS: %s", raid_status_text(r.status));
}

void print_text(const PcieInfoRecord& r) {
  console_printf("CntrID    : %02d\n", r.controller);
  console_printf("PCIe type : %s", r.type_text);
  console_printf("\n");
  console_printf("Lanes     : ");
  if (r.lanes >= 1 && r.lanes <= kPcieMaxLanes) {
    console_printf("%02d", r.lanes);
  } else {
    console_printf("UNKNOWN");
  }
  console_printf("\n");
}

void print_text(const DiskStatusRecord& r) {
  console_printf("ADAPTER    : %02d\n", r.controller);
  console_printf("CHANNEL    : %02d\n", r.port);
  console_printf("DISK STATUS: %s", r.status == 0 ? "N/A\n" : r.status == 1 ? "OK\n" : "FAILED\n");
}

void print_text(const DiskModelRecord& r) {
  console_printf("CntrID    : %02d\n", r.controller);
  console_printf("PortID    : %02d\n", r.port);
  console_printf("MODEL     : ");
  print_chars(r.model);
  console_printf("\n");
}

void print_text(const DiskSnRecord& r) {
  console_printf("CntrID    : %02d\n", r.controller);
  console_printf("PortID    : %02d\n", r.port);
  console_printf("DISK SN   : ");
  print_chars(r.disk_serial_number);
  console_printf("\n");
}

void print_text(const DiskInfoRecord& r) {
  console_printf("CntrID                    : %d\n", r.controller);
  console_printf("PortID                    : %d\n", r.port);
  console_printf("LogicPortID               : %d\n", r.logical_port);
  console_printf("Disk type                 : ");
  print_disk_type(r);
  console_printf("LBA SIZE                  : ");
  print_hex64(r.lba_size);
  console_printf("AVAILABLE LBA SIZE        : ");
  print_hex64(r.available_lba_size);
  console_printf("FW VER                    : ");
  print_chars(r.firmware_version);
  console_printf("\n");
  console_printf("SAS ADDESS                : ");
  print_hex64(r.sas_address);
  console_printf("SECTOR SIZE               : %02d B\n",
                 static_cast<int>(r.sector_code * kSectorUnitBytes));
  console_printf("DISK LANES                : %02d LANES\n", r.lanes);
  console_printf("DISK TEMPERATURE          : %02d DEGREES\n", r.temperature_c);
  console_printf("DISK TEMPERATURE THRESHOLD: %02d DEGREES\n", r.temperature_threshold_c);
}

void print_text(const UpdateTargetsRecord& r) {
  for (size_t k = 0; k < UpdateTargetsRecord::kEntries; ++k) {
    const uint8_t option = r.option[k];
    console_printf("target[%d]:deviceID(%04x) rev(%d) APROM(%s)  EEPROM(%s)\n", static_cast<int>(k),
                   r.device_id[k], r.revision[k],
                   (option & UpdateTargetsRecord::kAprom) ? "Upgrade" : "NOT Upgrade",
                   (option & UpdateTargetsRecord::kEeprom) ? "Upgrade" : "NOT Upgrade");
  }
}

void print_text(const FlashModeRecord& r) {
  if (r.mode == FlashModeRecord::kLdrom) {
    console_printf("[flashmode] in LDROM\n");
  } else if (r.mode == FlashModeRecord::kAprom) {
    console_printf("[flashmode] in APROM\n");
  } else {
    console_message(Severity::kWarning,
                    "[flashmode]even status OK, but[%x] not show LDROM or APROM\n\n", r.mode);
  }
}

}  // namespace kvx
