/*
 * Decodes a whole data flash image into an ImageFields record. The chip picks a Variant, whose
 * offsets give two subspans: the configuration block and the firmware information block. Every
 * field is read from one of those subspans. board_numbers decodes only the board numbers of a
 * configuration block, and written_image wraps the decode for a generator that has just written a
 * file.
 */
#include "dataflash/image_fields.h"

#include <algorithm>

#include "dataflash/config_text.h"
#include "platform/bytes.h"

namespace kvx::dflash {

namespace {

template <size_t N>
void copy_field(std::span<const uint8_t> block, size_t offset, std::array<uint8_t, N>& out) {
  const auto field = field_bytes(block, offset, N);
  std::copy(field.begin(), field.end(), out.begin());
}

}  // namespace

BoardNumbers board_numbers(std::span<const uint8_t> block, const ConfigFields& f) {
  return {field_u8(block, f.pcb_ver_hi),      field_u8(block, f.pcb_ver_lo),
          field_u8(block, f.rev_id),          field_u8(block, f.fan_count),
          field_u8(block, f.fan_default_cnt), field_u8(block, f.beeper_protocol),
          field_u8(block, f.extpwr_exist),    load_le32(block, f.chip_id),
          field_u8(block, f.sensor),          field_u8(block, f.sensor_addr),
          field_u8(block, f.sensor_cnt)};
}

bool image_fields(std::span<const uint8_t> image, uint8_t chip, ImageFields* out) {
  const Variant& v = variant(chip);
  // A span shorter than the variant's image returns false and leaves *out untouched; extra bytes
  // past the image size are ignored.
  if (image.size() < v.image_size) return false;
  // For any nonzero chip (M487), the configuration block is bytes 8192 to 8423 and the firmware
  // block is 4096 to 4115. The field offsets used below are relative to these subspans.
  const auto c = image.subspan(v.config_offset, v.config_size);
  const auto fw = image.subspan(v.fw_info_offset, kFwInfoSize);
  const ConfigFields& f = *v.fields;
  ImageFields r;
  r.variant = &v;
  r.update_time = static_cast<int64_t>(load_le64(c, f.update_time));
  r.device_id = load_le16(c, f.did);
  r.vendor_id = load_le16(c, f.vid);
  copy_field(c, f.msg, r.message);
  copy_field(c, f.sn, r.serial_number);
  r.numbers = board_numbers(c, f);
  r.oem_version = field_u8(c, f.oem_ver);
  r.oem_platform = field_u8(c, f.oem_platform);
  copy_field(c, f.oem_data, r.oem_data);
  copy_field(c, f.product_name, r.product_name);
  r.capability = field_u8(c, f.capability);
  r.port_config = load_le16(c, f.port_config);
  for (size_t i = 0; i < kPortCount; ++i) {
    // Entries are consecutive u16 words, so on M487 entry 3 is read at 192 + 2 * 3 = 198.
    r.port_entries[i] = load_le16(c, f.port_entries + kPortEntryWidth * i);
  }
  r.raid_mask = load_le16(c, f.raid_mask);
  r.ld_rom_boot = field_u8(fw, fw::kLdRomBoot);
  // The M054 loader boots the application on any nonzero flag, the M487 one on bit 0.
  r.boot_to_aprom = v.image_size == kM054ImageSize ? r.ld_rom_boot != 0 : (r.ld_rom_boot & 1u) != 0;
  r.info_version = field_u8(fw, fw::kInfoVer);
  r.fw_version_high = field_u8(fw, fw::kFwVerHi);
  r.fw_version_mid = field_u8(fw, fw::kFwVerMi);
  r.fw_version_low = field_u8(fw, fw::kFwVerLo);
  r.fw_length = load_le32(fw, fw::kFwLength);
  r.fw_check_sum = load_le32(fw, fw::kFwCheckSum);
  *out = r;
  return true;
}

WrittenImage written_image(const char* file, std::span<const uint8_t> image, uint8_t chip) {
  WrittenImage w;
  w.file = file;
  w.length = static_cast<uint32_t>(image.size());
  (void)image_fields(image, chip, &w.fields);
  return w;
}

}  // namespace kvx::dflash
