/*
 * Turns identity records into JSON object fields. There is one write_json overload per record
 * type, and write_identity_json picks among them with std::visit over the pointer variant
 * IdentityRecords::Ref. Codes become names through small switch helpers, with "unknown" or "none"
 * for anything unlisted. Board text goes through add_board_text, and free bytes go through
 * utf8_text. add_capability_fields is exported because the image field writer reuses it.
 */
#include "frontend/identity_json.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "dataflash/config_text.h"
#include "dataflash/layout.h"
#include "frontend/json_fields.h"

namespace kvx {

namespace {

// One flag per bit of a table, under the bit's document key.
template <size_t N>
void add_bits(cJSON* object, const char* name, const dflash::FeatureBit (&bits)[N],
              unsigned value) {
  // Each row of the table gets a key, set or clear, so the object has one entry per row. A row
  // with bit 3 reads true for the value 0x08.
  cJSON* flags = cJSON_AddObjectToObject(object, name);
  for (const dflash::FeatureBit& b : bits) add_bool(flags, b.document_key, value & (1u << b.bit));
}

// Returning after the switch rather than through a default case also maps values outside the enum
// to "unknown".
const char* coexistence_name(PortCoexistence c) {
  switch (c) {
    case PortCoexistence::kApart:
      return "apart";
    case PortCoexistence::kCoexist:
      return "coexist";
    case PortCoexistence::kUnknown:
      break;
  }
  return "unknown";
}

// Type 0 and any code not listed here come out as "none".
const char* device_type_name(unsigned type) {
  switch (type) {
    case dflash::kEntryNvme:
      return "nvme";
    case dflash::kEntrySas:
      return "sas";
    case dflash::kEntrySata:
      return "sata";
    default:
      return "none";
  }
}

const char* version_format_name(FirmwareVersionFormat f) {
  switch (f) {
    case FirmwareVersionFormat::kShort:
      return "short";
    case FirmwareVersionFormat::kLong:
      return "long";
    case FirmwareVersionFormat::kUnknown:
      break;
  }
  return "unknown";
}

void write_json(cJSON* object, const DeviceIdRecord& r) {
  add_string(object, "device_id", hex_value(r.device_id, 8));
  add_number(object, "pcb_version_high", r.pcb_version_high);
  add_number(object, "pcb_version_low", r.pcb_version_low);
  add_number(object, "revision", r.revision);
}

}  // namespace

// The per-bit objects come first, then the raw byte and mask as hex, which keep bits that no table
// row names.
void add_capability_fields(cJSON* object, uint8_t feature_flags, uint16_t raid_mask) {
  add_bits(object, "features", dflash::kCapabilityBits, feature_flags);
  add_bits(object, "raid_levels", dflash::kRaidBits, raid_mask);
  add_string(object, "feature_flags", hex_value(feature_flags, 2));
  add_string(object, "raid_mask", hex_value(raid_mask, 4));
}

namespace {

void write_json(cJSON* object, const CapabilityRecord& r) {
  add_capability_fields(object, r.feature_flags, r.raid_mask);
}

}  // namespace

std::string firmware_version_text(const FirmwareVersionRecord& r) {
  const auto& d = r.digits;
  char version[64];
  // The long format prints the major number and all six digits in pairs. Short and unknown formats
  // print only the first two digits, e.g. major 1 with digits 4, 5 gives "01.45". A digit above 9
  // widens the text, since %1d sets only a minimum width.
  if (r.format() == FirmwareVersionFormat::kLong) {
    std::snprintf(version, sizeof version, "%02d.%1d%1d.%1d%1d.%1d%1d", r.major, d[0], d[1], d[2],
                  d[3], d[4], d[5]);
  } else {
    std::snprintf(version, sizeof version, "%02d.%1d%1d", r.major, d[0], d[1]);
  }
  return version;
}

namespace {

void write_json(cJSON* object, const FirmwareVersionRecord& r) {
  add_string(object, "version", firmware_version_text(r));
  add_number(object, "major", r.major);
  cJSON* digits = cJSON_AddArrayToObject(object, "digits");
  // All digits are listed whatever the format, so a short version still shows the ones its text
  // leaves out.
  for (const uint8_t digit : r.digits) cJSON_AddItemToArray(digits, cJSON_CreateNumber(digit));
  add_string(object, "format", version_format_name(r.format()));
  // The derived format name and the raw code are both written, so an unknown format keeps its
  // code.
  add_number(object, "format_code", r.format_code);
}

void write_json(cJSON* object, const FirmwareInfoRecord& r) {
  add_number(object, "firmware_length_bytes", r.firmware_length);
  add_number(object, "boot_flag", r.boot_flag);
}

void write_json(cJSON* object, const SerialNumberRecord& r) {
  add_board_text(object, "serial_number", r.serial_number);
}

void write_json(cJSON* object, const MacAddressRecord& r) {
  const auto& m = r.mac_address;
  char text[32];
  // Zero-padded lowercase hex. The board 0 MAC reads "02:5a:11:00:00:01" here, while the printout
  // shows "2:5a:11:0:0:1".
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  add_string(object, "mac_address", text);
}

void write_json(cJSON* object, const IpAddressRecord& r) {
  const auto& a = r.ip_address;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  add_string(object, "ip_address", text);
}

void write_json(cJSON* object, const MessageRecord& r) {
  add_board_text(object, "message", r.message);
}

void write_json(cJSON* object, const DeviceMessageRecord& r) {
  add_board_text(object, "product_name", r.product_name);
  add_board_text(object, "serial_number", r.serial_number);
  add_board_text(object, "alias", r.alias);
}

void write_json(cJSON* object, const OemDataRecord& r) {
  add_number(object, "offset", r.offset);
  add_number(object, "oem_version", r.oem_version);
  add_number(object, "platform_code", r.platform_code);
  const char* platform = nullptr;
  // The loop does not stop at a match, so if codes repeated, the last match would win. With no
  // match, "platform" is JSON null.
  for (const dflash::OemPlatform& p : dflash::kOemPlatforms) {
    if (p.code == r.platform_code) platform = p.name;
  }
  if (platform != nullptr) {
    add_string(object, "platform", platform);
  } else {
    add_null(object, "platform");
  }
  add_board_text(object, "data", r.data);
}

void write_json(cJSON* object, const PortInfoRecord& r) {
  add_string(object, "config_word", hex_value(r.config_word, 4));
  add_string(object, "coexistence", coexistence_name(r.coexistence()));
  add_bool(object, "nvme_present", r.nvme_present);
  // The count is null when that kind is absent, so "no such ports" stays distinct from a count of
  // zero.
  add_optional_number(object, "nvme_port_count",
                      r.nvme_present ? std::optional<double>(r.nvme_ports) : std::nullopt);
  add_bool(object, "sas_sata_present", r.sas_sata_present);
  add_optional_number(object, "sas_sata_port_count",
                      r.sas_sata_present ? std::optional<double>(r.sas_sata_ports) : std::nullopt);
  cJSON* ports = cJSON_AddArrayToObject(object, "ports");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const dflash::PortEntry& e = r.entries[i];
    // Hidden entries are skipped, but "entry" keeps the index in the full list, so the numbers can
    // jump. The golden output, for example, shows entries 0 to 4 and then 8 and 9.
    if (!PortInfoRecord::shown(e)) continue;
    cJSON* port = cJSON_CreateObject();
    cJSON_AddItemToArray(ports, port);
    add_number(port, "entry", static_cast<double>(i));
    add_string(port, "entry_word", hex_value(r.entry_words[i], 4));
    add_string(port, "device_type", device_type_name(e.type));
    const bool nvme = e.type == dflash::kEntryNvme;
    // An empty entry (type 0) has no speed. NVMe entries use the NVMe speed table, and every other
    // non-zero type uses the SAS/SATA table.
    add_optional_number(
        port, "link_speed_gbps",
        e.type == 0 ? std::nullopt
                    : dflash::link_speed_gbps(
                          nvme ? dflash::PortKind::kNvme : dflash::PortKind::kSasSata, e.speed));
    add_number(port, "link_speed_code", e.speed);
    // The level field means the switch level for NVMe and the chip for any other non-zero type; an
    // empty entry gets neither key.
    if (nvme) {
      add_number(port, "switch_level", e.level);
    } else if (e.type != 0) {
      add_number(port, "chip", e.level);
    }
    add_number(port, "port", e.port);
  }
}

void write_json(cJSON* object, const ProductNameRecord& r) {
  add_board_text(object, "product_name", r.product_name);
}

void write_json(cJSON* object, const ConfigIdRecord& r) {
  // Typed words: any bytes, the document stays UTF-8.
  add_string(object, "product_id", utf8_text(r.product_id));
  add_string(object, "vendor_id", utf8_text(r.vendor_id));
}

}  // namespace

void write_identity_json(cJSON* object, IdentityRecords::Ref record) {
  // The generic lambda instantiates a write_json call for each alternative of the variant, so a
  // record type without its overload does not compile.
  std::visit([object](const auto* r) { write_json(object, *r); }, record);
}

}  // namespace kvx
