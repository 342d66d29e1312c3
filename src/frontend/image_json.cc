/*
 * Builds JSON for data flash image fields and for the image records. image_fields_json makes a
 * fresh object, which the record writers attach under "image" and the caller otherwise owns. The
 * capability byte decides whether the OEM and port information parts are filled in or written as
 * null. Port information reuses the identity writer through a PortInfoRecord built from the image.
 * write_image_json dispatches to one write_json overload per record type, as the identity writer
 * does.
 */
#include "frontend/image_json.h"

#include <span>
#include <string>
#include <variant>

#include "frontend/identity_json.h"
#include "frontend/json_fields.h"
#include "protocol/identity_records.h"

namespace kvx {

namespace {

// A file the command wrote or read (its name as given: any bytes), its length and its fields.
void add_image_file(cJSON* object, const std::string& file, uint32_t length,
                    const dflash::ImageFields& image) {
  // File names are passed through utf8_text, since they are bytes as given and need not be UTF-8.
  add_string(object, "file", utf8_text(file));
  add_number(object, "length_bytes", length);
  // cJSON_AddItemToObject hands the new object to the parent, so it is freed with the parent.
  cJSON_AddItemToObject(object, "image", image_fields_json(image));
}

}  // namespace

cJSON* image_fields_json(const dflash::ImageFields& image) {
  cJSON* object = cJSON_CreateObject();
  // Requires a non-null variant; its tag names the chip.
  add_string(object, "chip", image.variant->tag);
  // cJSON stores numbers as doubles, so times above 2^53 would lose precision.
  add_number(object, "update_time_s", static_cast<double>(image.update_time));
  add_string(object, "device_id", hex_value(image.device_id, 4));
  add_string(object, "vendor_id", hex_value(image.vendor_id, 4));
  add_board_text(object, "message", image.message);
  add_board_text(object, "serial_number", image.serial_number);

  const dflash::BoardNumbers& n = image.numbers;
  add_number(object, "pcb_version_high", n.pcb_version_high);
  add_number(object, "pcb_version_low", n.pcb_version_low);
  add_number(object, "revision", n.revision);
  add_number(object, "fan_count", n.fan_count);
  add_number(object, "fan_default_count", n.fan_default_count);
  add_number(object, "beeper_protocol", n.beeper_protocol);
  add_number(object, "external_power", n.external_power);
  add_string(object, "chip_id", hex_value(n.chip_id, 8));
  add_number(object, "sensor", n.sensor);
  add_string(object, "sensor_address", hex_value(n.sensor_address, 2));
  add_number(object, "sensor_count", n.sensor_count);

  // The OEM fields and the ports count only where the capability byte says the board has them,
  // as in the printout.
  if (image.capability & dflash::kCapOem) {
    cJSON* oem = cJSON_AddObjectToObject(object, "oem");
    add_number(oem, "oem_version", image.oem_version);
    add_number(oem, "platform_code", image.oem_platform);
    add_board_text(oem, "data", image.oem_data);
  } else {
    // The key stays present with null rather than being left out, so both cases share one key set.
    add_null(object, "oem");
  }
  add_board_text(object, "product_name", image.product_name);
  add_capability_fields(object, image.capability, image.raid_mask);
  if (image.capability & dflash::kCapPortInfo) {
    cJSON* ports = cJSON_AddObjectToObject(object, "port_information");
    // Builds the same record type as the port info command, so "port_information" carries exactly
    // that command's result fields. The pointer to this local is used only during the call.
    const PortInfoRecord port_info = port_info_of(image.port_config, image.port_entries);
    write_identity_json(ports, &port_info);
  } else {
    add_null(object, "port_information");
  }

  cJSON* fw = cJSON_AddObjectToObject(object, "firmware");
  add_number(fw, "ld_rom_boot", image.ld_rom_boot);
  add_bool(fw, "boot_to_aprom", image.boot_to_aprom);
  add_number(fw, "info_version", image.info_version);
  add_number(fw, "version_high", image.fw_version_high);
  add_number(fw, "version_mid", image.fw_version_mid);
  add_number(fw, "version_low", image.fw_version_low);
  add_number(fw, "length_bytes", image.fw_length);
  // The check sum is written as hex text rather than as a number.
  add_string(fw, "check_sum", hex_value(image.fw_check_sum, 8));
  return object;
}

namespace {

void write_json(cJSON* object, const ImageListRecord& r) {
  add_string(object, "file", utf8_text(r.file));
  cJSON_AddItemToObject(object, "image", image_fields_json(r.image));
}

void write_json(cJSON* object, const GeneratedImageRecord& r) {
  // A generated image and a dump share one shape: file, length and the full image fields.
  add_image_file(object, r.file, r.length, r.image);
}

void write_json(cJSON* object, const DataFlashDumpRecord& r) {
  add_image_file(object, r.file, r.length, r.image);
}

void write_json(cJSON* object, const DataFlashUpdateRecord& r) {
  add_string(object, "file", utf8_text(r.file));
  add_number(object, "length_bytes", r.length);
  add_string(object, "byte_sum", hex_value(r.byte_sum, 4));
  add_bool(object, "agree", r.agree);
}

void write_json(cJSON* object, const ImageTransferRecord& r) {
  // Any target other than kAprom is written as "eeprom".
  add_string(object, "target",
             r.target == ImageTransferRecord::Target::kAprom ? "aprom" : "eeprom");
  add_string(object, "file", utf8_text(r.file));
  add_number(object, "length_bytes", r.length);
  add_string(object, "byte_sum", hex_value(r.byte_sum, 4));
  add_bool(object, "transferred", r.transferred);
}

}  // namespace

void write_image_json(cJSON* object, ImageRecords::Ref record) {
  // Like the identity writer, a record type without a write_json overload here fails to compile.
  std::visit([object](const auto* r) { write_json(object, *r); }, record);
}

}  // namespace kvx
