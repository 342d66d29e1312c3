/*
 * Turns each decoded monitoring, update or network user record into the fields of a cJSON object.
 * write_monitor_json uses std::visit to pick one write_json overload per record type from the
 * variant of record pointers. Helpers reshape raw board values: 64-bit sizes and addresses become
 * hex strings, bit maps become lists of set bit numbers, MAC bytes become colon text, and printout
 * names are lowered to document words. Counts carried in a record (count, width, shown) bound how
 * much of its fixed buffers is written.
 */
#include "frontend/monitor_json.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "frontend/json_fields.h"

namespace kvx {

namespace {

// A 64-bit value keeps every bit as a hexadecimal string; a JSON number would round it.
std::string hex64(uint64_t value) {
  // The high half keeps hex_value's "0x" prefix, and substr(2) drops the low half's prefix. For
  // value 0x100000002 this gives "0x00000001" followed by "00000002".
  return hex_value(static_cast<uint32_t>(value >> 32), 8) +
         hex_value(static_cast<uint32_t>(value), 8).substr(2);
}

// The numbers of the set bits (disk n for bit n).
void add_bit_list(cJSON* object, const char* name, uint32_t map) {
  // The array is added even when map is 0, giving an empty list. Map 0x5 lists 0 and 2.
  cJSON* list = cJSON_AddArrayToObject(object, name);
  for (unsigned i = 0; i < 32; ++i) {
    if (map & (1u << i)) cJSON_AddItemToArray(list, cJSON_CreateNumber(i));
  }
}

// A printout's name as a document word: "Initializing" gives "initializing", "UNKNOWN" "unknown".
std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char comes first because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// kUnknown breaks out to share the final return with any value outside the listed enumerators.
const char* interface_name(DiskInterface interface) {
  switch (interface) {
    case DiskInterface::kSata:
      return "sata";
    case DiskInterface::kSas:
      return "sas";
    case DiskInterface::kNvme:
      return "nvme";
    case DiskInterface::kUnknown:
      break;
  }
  return "unknown";
}

// Formats the first six bytes as lowercase hex pairs joined by colons; the 32-byte buffer holds
// the 17 characters and the terminator.
std::string mac_text(std::span<const uint8_t> m) {
  char text[32];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return text;
}

void add_controller_port(cJSON* object, uint8_t controller, uint8_t port) {
  add_number(object, "controller", controller);
  add_number(object, "port", port);
}

// Only the first count bytes of the buffer were sent, so only those are shown.
void write_json(cJSON* object, const SentRecord& r) {
  add_string(object, "sent_hex", hex_bytes(std::span(r.bytes).first(r.count)));
}

void write_json(cJSON* object, const TestReadRecord& r) {
  add_number(object, "asked_bytes", r.asked);
  add_number(object, "returned_bytes", r.returned);
  // Takes the smallest of asked, returned and buffer size, so a reply that claims more than was
  // asked, or more than the buffer holds, is never read past. For example, asked 64, returned 70
  // and a 64-byte buffer show 64 bytes.
  const size_t shown = std::min<size_t>({r.asked, r.returned, r.bytes.size()});
  add_string(object, "received_hex", hex_bytes(std::span(r.bytes).first(shown)));
}

void write_json(cJSON* object, const NetUserRecord& r) {
  using Op = NetUserRecord::Operation;
  // Any operation other than login and change user is written as change_password.
  add_string(object, "operation",
             r.operation == Op::kLogin        ? "login"
             : r.operation == Op::kChangeUser ? "change_user"
                                              : "change_password");
  add_board_text(object, "user", r.user);
}

void write_json(cJSON* object, const ReadBackRecord& r) {
  add_string(object, "field", r.field);
  // Both buffers are cut to the same width, so text and hex compare like with like.
  const std::span<const uint8_t> sent = std::span(r.sent).first(r.width);
  const std::span<const uint8_t> back = std::span(r.read_back).first(r.width);
  switch (r.form) {
    case ReadBackRecord::Form::kText:
      add_string(object, "sent", board_text(sent));
      add_string(object, "read_back", board_text(back));
      break;
    case ReadBackRecord::Form::kMac:
      add_string(object, "sent", mac_text(sent));
      add_string(object, "read_back", mac_text(back));
      break;
    case ReadBackRecord::Form::kOem:
      // The platform code, then the data.
      add_string(object, "sent", board_text(sent.subspan(1)));
      add_string(object, "read_back", board_text(back.subspan(1)));
      break;
  }
  add_string(object, "sent_hex", hex_bytes(sent));
  add_string(object, "read_back_hex", hex_bytes(back));
  add_bool(object, "agree", r.agree());
  if (r.form == ReadBackRecord::Form::kOem) {
    add_number(object, "oem_version", r.oem_version);
  }
}

// A read fills alarming and a set fills requested_on. The other field is written as null, so both
// keys are always present.
void write_json(cJSON* object, const BeeperRecord& r) {
  add_string(object, "operation", r.read() ? "get" : "set");
  if (r.read()) {
    add_null(object, "requested_on");
    add_bool(object, "alarming", r.alarming);
  } else {
    add_bool(object, "requested_on", r.sent_state != 0);
    add_null(object, "alarming");
  }
}

void write_json(cJSON* object, const LedRecord& r) {
  cJSON* leds = cJSON_AddArrayToObject(object, "leds");
  for (size_t k = 0; k < r.count; ++k) {
    cJSON* led = cJSON_CreateObject();
    cJSON_AddItemToArray(leds, led);
    add_number(led, "led", r.number[k]);
    // requested and reported are compared with 1, so any other code reads as off; state_code keeps
    // the raw reported value.
    add_bool(led, "requested_on", r.requested[k] == 1);
    add_bool(led, "on", r.reported[k] == 1);
    add_number(led, "state_code", r.reported[k]);
  }
}

void write_json(cJSON* object, const FanRecord& r) {
  add_number(object, "supported", r.supported);
  add_number(object, "installed", r.installed);
  cJSON* fans = cJSON_AddArrayToObject(object, "fans");
  // Only the first shown speeds are listed, and fans_not_shown is supported minus shown. For
  // example, supported 4 and shown 2 give two entries and fans_not_shown 2.
  for (size_t i = 0; i < r.shown; ++i) {
    cJSON* fan = cJSON_CreateObject();
    cJSON_AddItemToArray(fans, fan);
    add_number(fan, "fan", static_cast<double>(i));
    add_number(fan, "speed_rpm", r.speed_rpm[i]);
  }
  add_number(object, "fans_not_shown", static_cast<double>(r.supported - r.shown));
  // When the settings were not read, settings is null and none of the speed fields are written.
  if (!r.settings_read) {
    add_null(object, "settings");
    return;
  }
  cJSON* settings = cJSON_AddObjectToObject(object, "settings");
  add_string(settings, "mode", r.manual_mode ? "manual" : "auto");
  add_number(settings, "manual_speed", r.manual_speed);
  add_number(settings, "low_speed", r.low_speed);
  add_number(settings, "high_speed", r.high_speed);
}

void write_json(cJSON* object, const TemperatureRecord& r) {
  add_number(object, "temperature_c", r.temperature_c);
  add_number(object, "threshold_low_c", r.threshold_low_c);
  add_number(object, "threshold_high_c", r.threshold_high_c);
  add_number(object, "remote_temperature_c", r.remote_temperature_c);
  // Only bit 0 of sensor_byte is used: set gives sensor 2, clear gives sensor 1.
  add_number(object, "sensor", (r.sensor_byte & 1) ? 2 : 1);
}

void write_json(cJSON* object, const RaidIndexRecord& r) {
  cJSON* raids = cJSON_AddArrayToObject(object, "raids");
  for (size_t k = 0; k < r.raid_id.size(); ++k) {
    // A zero ID marks an empty slot and is skipped, but each entry keeps its slot index k, so slot
    // numbers can have gaps.
    if (r.raid_id[k] == 0) continue;
    cJSON* raid = cJSON_CreateObject();
    cJSON_AddItemToArray(raids, raid);
    add_number(raid, "slot", static_cast<double>(k));
    add_string(raid, "raid_id", hex_value(r.raid_id[k], 8));
  }
}

void write_json(cJSON* object, const RaidInfoRecord& r) {
  add_string(object, "raid_id", hex_value(r.raid_id, 8));
  add_board_text(object, "name", r.name);
  add_string(object, "lba_size", hex64(r.lba_size));
  add_bit_list(object, "member_disks", r.member_map);
  add_string(object, "raid_mode", lower(raid_mode_text(r.mode)));
  add_number(object, "raid_mode_code", r.mode);
  add_number(object, "block_size_kb", r.block_code * kRaidBlockUnitKb);
  add_number(object, "sector_size_bytes", r.sector_code * kSectorUnitBytes);
  add_number(object, "cache_policy", r.cache_policy);
}

void write_json(cJSON* object, const RaidStatusRecord& r) {
  add_string(object, "raid_id", hex_value(r.raid_id, 8));
  add_bit_list(object, "member_disks", r.member_map);
  add_bit_list(object, "data_corrupt_disks", r.corrupt_map);
  add_string(object, "status", lower(raid_status_text(r.status)));
  add_number(object, "status_code", r.status);
}

void write_json(cJSON* object, const PcieInfoRecord& r) {
  add_number(object, "controller", r.controller);
  // Any nonzero type code counts as host connected, including codes whose generation is unknown.
  add_bool(object, "host_connected", r.type != 0);
  add_optional_number(object, "generation", r.generation);
  add_optional_number(object, "link_speed_gbps", r.link_speed_gbps);
  add_number(object, "type_code", r.type);
  // Lane counts outside 1..kPcieMaxLanes, zero included, are written as null in lanes, while
  // lanes_code keeps the raw value.
  const bool lanes_known = r.lanes >= 1 && r.lanes <= kPcieMaxLanes;
  add_optional_number(object, "lanes", lanes_known ? std::optional<double>(r.lanes) : std::nullopt);
  add_number(object, "lanes_code", r.lanes);
}

void write_json(cJSON* object, const DiskStatusRecord& r) {
  add_controller_port(object, r.controller, r.port);
  // Code 0 is n/a, 1 is ok, and every other code is failed.
  add_string(object, "status", r.status == 0 ? "n/a" : r.status == 1 ? "ok" : "failed");
  add_number(object, "status_code", r.status);
}

void write_json(cJSON* object, const DiskModelRecord& r) {
  add_controller_port(object, r.controller, r.port);
  add_board_text(object, "model", r.model);
}

void write_json(cJSON* object, const DiskSnRecord& r) {
  add_controller_port(object, r.controller, r.port);
  add_board_text(object, "disk_serial_number", r.disk_serial_number);
}

void write_json(cJSON* object, const DiskInfoRecord& r) {
  add_controller_port(object, r.controller, r.port);
  add_number(object, "logical_port", r.logical_port);
  add_string(object, "interface", interface_name(r.interface));
  add_optional_number(object, "link_speed_gbps", r.link_speed_gbps);
  add_string(object, "type_code", hex_value(r.type, 2));
  add_string(object, "lba_size", hex64(r.lba_size));
  add_string(object, "available_lba_size", hex64(r.available_lba_size));
  add_board_text(object, "firmware_version", r.firmware_version);
  add_string(object, "sas_address", hex64(r.sas_address));
  add_number(object, "sector_size_bytes", r.sector_code * kSectorUnitBytes);
  add_number(object, "lanes", r.lanes);
  add_number(object, "temperature_c", r.temperature_c);
  add_number(object, "temperature_threshold_c", r.temperature_threshold_c);
}

void write_json(cJSON* object, const UpdateTargetsRecord& r) {
  cJSON* targets = cJSON_AddArrayToObject(object, "targets");
  // Every one of the kEntries targets is written, whatever its contents.
  for (size_t k = 0; k < UpdateTargetsRecord::kEntries; ++k) {
    cJSON* target = cJSON_CreateObject();
    cJSON_AddItemToArray(targets, target);
    add_number(target, "target", static_cast<double>(k));
    add_string(target, "device_id", hex_value(r.device_id[k], 4));
    add_number(target, "revision", r.revision[k]);
    // Each upgrade flag is one bit of option, and the whole option byte is also written as two hex
    // digits.
    add_bool(target, "aprom_upgrade", (r.option[k] & UpdateTargetsRecord::kAprom) != 0);
    add_bool(target, "eeprom_upgrade", (r.option[k] & UpdateTargetsRecord::kEeprom) != 0);
    add_string(target, "option", hex_value(r.option[k], 2));
  }
}

void write_json(cJSON* object, const FlashModeRecord& r) {
  // Modes other than kLdrom and kAprom are written as unknown; only kLdrom counts as in the
  // loader.
  const char* running = r.mode == FlashModeRecord::kLdrom   ? "ldrom"
                        : r.mode == FlashModeRecord::kAprom ? "aprom"
                                                            : "unknown";
  add_string(object, "running", running);
  add_bool(object, "in_loader", r.mode == FlashModeRecord::kLdrom);
  add_number(object, "mode_code", r.mode);
}

}  // namespace

void write_monitor_json(cJSON* object, MonitorJsonRecords::Ref record) {
  // The variant holds a pointer to one record type. The generic lambda dereferences it and
  // overload resolution picks that type's write_json, so every type in MonitorJsonRecords needs an
  // overload above.
  std::visit([object](const auto* r) { write_json(object, *r); }, record);
}

}  // namespace kvx
