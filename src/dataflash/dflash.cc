/*
 * Prints, compares and edits the data flash images of the two chip variants. Each public operation
 * first checks with hold_images that every span holds a whole image of the chip's variant, then
 * works on it in one of two ways. It either cuts out the firmware information and configuration
 * blocks with parts_of and reads fields at the variant's offsets, or it copies byte ranges between
 * images. The full printout goes through image_fields into ImageFields and prints only the decoded
 * values. The compare, OEM, time and serial number checks read raw bytes with field_u8,
 * field_bytes and the little-endian loaders. Nothing is kept between calls, and all output goes to
 * the console passed in.
 */
#include "dataflash/dflash.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "dataflash/config_text.h"
#include "dataflash/image_fields.h"
#include "dataflash/layout.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace kvx {

using dflash::ConfigFields;
using dflash::field_bytes;
using dflash::field_text_length;
using dflash::field_u8;
using dflash::link_speed_text;
using dflash::port_field;
using dflash::PortKind;
using dflash::print_field_bytes;
using dflash::SpeedStyle;
using dflash::Variant;

namespace {

// The parts of one image that the operations look at.
struct ImageParts {
  const Variant& variant;
  // Both blocks are views into the caller's image, so an ImageParts is only usable while that
  // image lives; fw is kFwInfoSize bytes and config is the variant's config_size bytes.
  std::span<const uint8_t> fw;
  std::span<const uint8_t> config;
  // Offsets of the configuration fields within config, taken from the variant.
  const ConfigFields& f;
};

// Whether every span holds a whole image of the chip's variant.
template <typename... Spans>
bool hold_images(uint8_t chip, const Spans&... images) {
  // The fold is true only when each span reaches image_size; bytes past it are ignored by every
  // operation. Example: with image_size N, spans of N and N+10 pass, while one span of N-1 fails
  // the whole call.
  const size_t size = dflash::variant(chip).image_size;
  return ((images.size() >= size) && ...);
}

// Precondition: the image holds a whole image of the chip's variant, which callers check with
// hold_images first, since a subspan past the end is undefined.
ImageParts parts_of(std::span<const uint8_t> image, uint8_t chip) {
  const Variant& v = dflash::variant(chip);
  return {v, image.subspan(v.fw_info_offset, dflash::kFwInfoSize),
          image.subspan(v.config_offset, v.config_size), *v.fields};
}

// Reads the 8-byte little-endian update time of the configuration block as signed seconds; the
// local time conversion in dflash_print_update_time decides whether it can be shown.
int64_t update_time(const ImageParts& p) {
  return static_cast<int64_t>(load_le64(p.config, p.f.update_time));
}

// OEM text as a C string would show it, but never past its 16 bytes.
void print_oem_text(Console& console, std::span<const uint8_t> field) {
  // field_text_length gives the byte count, so a field holding "old" followed by zeros writes 3
  // bytes. Because the span ends at the field width, text that runs on into the next field is not
  // written.
  console.write_received(field.data(), static_cast<size_t>(field_text_length(field)));
}

// The caller's yes and no texts carry their own padding and newline, since the capability and RAID
// lists space them differently.
void print_yes_no(Console& console, const char* label, bool set, const char* yes, const char* no) {
  console.print("%s", label);
  console.print("%s", set ? yes : no);
}

void print_ports(Console& console, const dflash::ImageFields& image) {
  const uint16_t word = image.port_config;
  // Any mode other than the separate and coexisting codes falls to the unknown text. The tests map
  // modes 1, 2 and 3 to the three texts, and mode 0 also prints as unknown.
  const unsigned mode = port_field(word, dflash::kPortModeShift, dflash::kPortModeMask);
  console.print(" port information: ");
  console.print("%s", mode == dflash::kPortModeApart     ? "NVMe/SAS NOT coexist"
                      : mode == dflash::kPortModeCoexist ? "NVMe+SAS  "
                                                         : "UnKnow NVMe/SAS exist");
  // The count fields hold one less than the count: a field of 0 prints NVMe(01) and a field of 15
  // prints SAS/SATA(16).
  if (word & dflash::kPortNvmeOn)
    console.print("  NVMe(%02d)",
                  port_field(word, dflash::kPortNvmeCntShift, dflash::kPortCntMask) + 1);
  if (word & dflash::kPortSasOn)
    console.print("  SAS/SATA(%02d)",
                  port_field(word, dflash::kPortSasCntShift, dflash::kPortCntMask) + 1);
  console.print("\n");

  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    const auto [type, speed, level, port] = dflash::port_entry_of(image.port_entries[i]);
    // An entry with type and speed both zero is skipped. An entry with type 0 but a nonzero speed
    // still prints its separator line, and nothing under it, since neither branch below takes type
    // 0.
    if (type == 0 && speed == 0) continue;
    console.print("--------------------- port[%02d]---------------------\n", static_cast<int>(i));
    // NVMe entries read level as a switch level and port as a port number. SAS and SATA entries
    // read the same bits as a chip number and a phy.
    if (type == dflash::kEntryNvme) {
      console.print(" NVMe: ");
      console.print("%s", link_speed_text(PortKind::kNvme, speed, SpeedStyle::kAligned).c_str());
      console.print("%s", dflash::switch_level_text(level));
      console.print(" port %02d\n", port);
    } else if (type != 0) {
      // Any nonzero type other than NVMe and SAS prints as SATA.
      console.print(type == dflash::kEntrySas ? " SAS : " : " SATA: ");
      console.print("%s", link_speed_text(PortKind::kSasSata, speed, SpeedStyle::kAligned).c_str());
      console.print("%s", dflash::chip_text(level));
      console.print(" phy  %02d\n", port);
    }
  }
}

// One text field of the compare: the label, the old bytes, the arrow, the new bytes.
void print_compared_bytes(Console& console, const char* label, const char* arrow,
                          std::span<const uint8_t> old_block, std::span<const uint8_t> new_block,
                          size_t offset, size_t width) {
  console.print("%s", label);
  // Both sides are written at their full width with zero bytes included; for example a 32-byte
  // message "old msg" puts 25 zero bytes before the arrow.
  print_field_bytes(console, old_block, offset, width);
  console.print("%s", arrow);
  print_field_bytes(console, new_block, offset, width);
  console.print("\n");
}

}  // namespace

int dflash_format_version() {
  return dflash::kFormatVersion;
}

uint16_t byte_sum16(std::span<const uint8_t> bytes) {
  // Adds each byte into a 16-bit total that wraps: 257 bytes of 0xFF give 0xFFFF, and a 258th
  // wraps the total to 0x00FE; an empty span gives 0.
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

// The results of the stores are dropped, and the 16-bit sum goes into a 32-bit field with its
// upper half zero. Example: an APROM of "abc" stores length 3 and check sum 0x0126.
void dflash_fill_fw_image(std::span<uint8_t> fw_info, std::span<const uint8_t> aprom) {
  (void)store_le16(fw_info, dflash::fw::kVendorTag, dflash::kVendorTag);
  (void)store_le32(fw_info, dflash::fw::kFwLength, static_cast<uint32_t>(aprom.size()));
  (void)store_le32(fw_info, dflash::fw::kFwCheckSum, byte_sum16(aprom));
}

void dflash_set_fw_version(std::span<uint8_t> fw_info, uint32_t version) {
  // A block shorter than kFwInfoSize is left unchanged.
  if (fw_info.size() < dflash::kFwInfoSize) return;
  // Takes bits 16-23, 8-15 and 0-7, so version 0x010406 stores 01, 04 and 06; bits above 23 are
  // dropped.
  fw_info[dflash::fw::kFwVerHi] = static_cast<uint8_t>(version >> 16);
  fw_info[dflash::fw::kFwVerMi] = static_cast<uint8_t>(version >> 8);
  fw_info[dflash::fw::kFwVerLo] = static_cast<uint8_t>(version);
}

void dflash_print_config(Console& console, std::span<const uint8_t> image, const char* name,
                         uint8_t chip) {
  dflash::ImageFields fields;
  // Prints nothing when image_fields reports failure; from here on the printout uses only the
  // decoded fields.
  if (dflash::image_fields(image, chip, &fields)) dflash_print_config(console, fields, name);
}

void dflash_print_config(Console& console, const dflash::ImageFields& image, const char* name) {
  // A null name prints as an empty name in both the heading and the closing line.
  if (name == nullptr) name = "";

  console.print("\n");
  console.print("------------------------------ Configurations of %s --------------------\n", name);
  std::string when;
  // The converted text ends with its own newline, so the fallback text carries one too.
  if (platform_local_time_text(image.update_time, &when)) {
    console.print("dev update time:\t\t %s", when.c_str());
  } else {
    // The stored time is out of the calendar's range: say so rather than print nothing.
    console.print("dev update time:\t\t %s", "unknown\n");
  }
  console.print("       DeviceID:\t\t %x\n", image.device_id);
  console.print("       VendorID:\t\t %x\n", image.vendor_id);
  console.print("            MSG:\t\t ");
  // Message, serial number and product name are written at their full decoded size, zero bytes
  // included, unlike the OEM text, which stops at its first zero.
  console.write_received(image.message.data(), image.message.size());
  console.print(" \n");
  console.print("             SN:\t\t ");
  console.write_received(image.serial_number.data(), image.serial_number.size());
  console.print(" \n");
  print_board_numbers(console, image.numbers);

  // The capability byte decides the optional sections: the OEM lines and the port section appear
  // only when their bits are set.
  const uint8_t capability = image.capability;
  if (capability & dflash::kCapOem) {
    console.print("    OEM version:\t\t %x\n", image.oem_version);
    console.print("   OEM platform:\t\t %x\n", image.oem_platform);
    console.print("       OEM info:\t\t ");
    print_oem_text(console, image.oem_data);
    console.print("\n");
  }
  console.print("   Product Name:\t\t ");
  console.write_received(image.product_name.data(), image.product_name.size());
  console.print(" \n ");

  console.print("   --------- Device Capability List -------------\n");
  // Only the first kNamedCapabilityBits entries get a row. With capability 0x37 the rows read Yes,
  // Yes, Yes, No, Yes, Yes.
  for (const dflash::FeatureBit& b :
       std::span(dflash::kCapabilityBits).first(dflash::kNamedCapabilityBits))
    print_yes_no(console, b.label, capability & (1u << b.bit), "\t Yes \n", "\t  No \n");
  console.print("\n");

  if (capability & dflash::kCapPortInfo) print_ports(console, image);

  console.print("\n");
  // Each listed bit of the RAID mask gets a row; a mask of 0x81 marks the RAID0 and JBOD rows.
  for (const dflash::FeatureBit& b : dflash::kRaidBits)
    print_yes_no(console, b.label, image.raid_mask & (1u << b.bit), "\t   Yes  \n", "\t    No  \n");

  console.print("   \n--------- Firmware information -------------\n");
  console.print("ld rom boot       : \t%s running\n",
                image.boot_to_aprom ? "if firmware OK,jump to APROM" : "keep LDROM");
  console.print("info version      : \t%02x\n", image.info_version);
  console.print("fw version hi     : \t%02x\n", image.fw_version_high);
  console.print("fw version mi     : \t%02x\n", image.fw_version_mid);
  console.print("fw version lo     : \t%02x\n", image.fw_version_low);
  // The length prints as eight decimal digits and the check sum as eight hexadecimal digits.
  console.print("fw length         : \t%08d\n", static_cast<int>(image.fw_length));
  console.print("fw check sum      : \t%08x\n", image.fw_check_sum);
  console.print("----------------------- The End Configurations of %s  -----------------\n", name);
}

void dflash_compare(Console& console, std::span<const uint8_t> device,
                    std::span<const uint8_t> new_image, uint8_t chip) {
  // Nothing prints unless both images are whole. Field offsets and the tag come from the device
  // side, which is the same variant as the new side because one chip code cuts both.
  if (!hold_images(chip, device, new_image)) return;
  const ImageParts a = parts_of(device, chip);
  const ImageParts b = parts_of(new_image, chip);
  const auto& f = a.f;
  const char* tag = a.variant.tag;

  console.print("\n");
  console.print("------------------------ Configurations Compare [%s]--------------------\n", tag);
  // Version bytes print in decimal here, while the full printout uses hexadecimal; the same goes
  // for the PCB line, where a revision of 10 shows as 10 rather than a.
  console.print("fw version:\t%02d.%02d.%02d\t\t\t====> %02d.%02d.%02d\n",
                field_u8(a.fw, dflash::fw::kFwVerHi), field_u8(a.fw, dflash::fw::kFwVerMi),
                field_u8(a.fw, dflash::fw::kFwVerLo), field_u8(b.fw, dflash::fw::kFwVerHi),
                field_u8(b.fw, dflash::fw::kFwVerMi), field_u8(b.fw, dflash::fw::kFwVerLo));
  console.print("  DeviceID:\t%04x\t\t\t\t====> %04x\n", load_le16(a.config, f.did),
                load_le16(b.config, f.did));
  console.print("  VendorID:\t%04x\t\t\t\t====> %04x\n", load_le16(a.config, f.vid),
                load_le16(b.config, f.vid));
  print_compared_bytes(console, "       MSG:\t", "====> ", a.config, b.config, f.msg,
                       dflash::kMsgWidth);
  // The device's serial number stands on both sides: the update keeps it.
  print_compared_bytes(console, "        SN:\t", "\t\t\t====> ", a.config, a.config, f.sn,
                       dflash::kSnWidth);
  console.print("       PCB:\t%02d.%02d.%02d\t\t\t====> %02d.%02d.%02d\n",
                field_u8(a.config, f.pcb_ver_hi), field_u8(a.config, f.pcb_ver_lo),
                field_u8(a.config, f.rev_id), field_u8(b.config, f.pcb_ver_hi),
                field_u8(b.config, f.pcb_ver_lo), field_u8(b.config, f.rev_id));

  const uint8_t cap_a = field_u8(a.config, f.capability);
  const uint8_t cap_b = field_u8(b.config, f.capability);
  // The OEM lines follow only the new image's capability: a device with OEM data and a new image
  // without it show no OEM lines at all.
  if (cap_b & dflash::kCapOem) {
    // The one-byte OEM fields are widened to four hex digits.
    console.print("   OEM ver:\t%04x\t\t\t\t====> %04x\n", field_u8(a.config, f.oem_ver),
                  field_u8(b.config, f.oem_ver));
    console.print("OEM platfm:\t%04x\t\t\t\t====> %04x\n", field_u8(a.config, f.oem_platform),
                  field_u8(b.config, f.oem_platform));
    const auto oem_a = field_bytes(a.config, f.oem_data, dflash::kOemDataWidth);
    const auto oem_b = field_bytes(b.config, f.oem_data, dflash::kOemDataWidth);
    console.print("  OEM info:\t");
    print_oem_text(console, oem_a);
    console.print("\t\t\t\t====> ");
    print_oem_text(console, oem_b);
    console.print("\n");
  }
  console.print(" Port info:\t%s\t\t\t\t====> %s\n", (cap_a & dflash::kCapPortInfo) ? "Yes" : "No",
                (cap_b & dflash::kCapPortInfo) ? "Yes" : "No");
  print_compared_bytes(console, "ProductName:\t", "\t\t\t====> ", a.config, b.config,
                       f.product_name, dflash::kProductNameWidth);
  console.print("\n");

  // Row labels for bits 0-7 of the RAID mask; bits 8-15 of the 16-bit field are not shown.
  static constexpr const char* kLabels[8] = {
      "     RAID0: ", "    RAID1: ",  "    RAID10: ", "     RAID5: ",
      "    RAID50: ", "     RAID6: ", "    RAID60: ", "      JBOD: "};
  const uint16_t raid_a = load_le16(a.config, f.raid_mask);
  const uint16_t raid_b = load_le16(b.config, f.raid_mask);
  for (int bit = 0; bit < 8; ++bit) {
    const bool set_b = raid_b & (1u << bit);
    console.print("%s", kLabels[bit]);
    console.print("%s", (raid_a & (1u << bit)) ? "\tYes" : "\tNo ");
    console.print("\t\t\t\t====>");
    // Row endings differ by bit, and the tests pin them. After bit 0 the newline is followed by a
    // space that leads the RAID1 row. A clear bit 4 prints " No " with a trailing space.
    if (bit == 0) {
      console.print("%s", set_b ? " Yes\n " : " No\n ");
    } else if (bit == 4) {
      console.print("%s", set_b ? " Yes\n" : " No \n");
    } else {
      console.print("%s", set_b ? " Yes\n" : " No\n");
    }
  }
  console.print("------------------- The End Configurations Compare [%s] -----------------\n", tag);
}

void dflash_merge_config_page(std::span<uint8_t> new_image, std::span<const uint8_t> device,
                              std::span<uint8_t> scratch, uint8_t chip) {
  // If any span is shorter than an image, all three are left unchanged.
  if (!hold_images(chip, new_image, device, scratch)) return;
  const Variant& v = dflash::variant(chip);
  // The order matters: the new image is saved to scratch before the device image overwrites it, so
  // the page copied back is the new one. Afterwards scratch holds the whole new image, and
  // new_image holds the device image except for the page.
  std::copy_n(new_image.begin(), v.image_size, scratch.begin());
  std::copy_n(device.begin(), v.image_size, new_image.begin());
  const auto page = scratch.subspan(v.page_offset, v.page_size);
  std::copy(page.begin(), page.end(), new_image.begin() + static_cast<ptrdiff_t>(v.page_offset));
}

void dflash_keep_sn(std::span<const uint8_t> source, std::span<uint8_t> destination, uint8_t chip) {
  if (!hold_images(chip, source, destination)) return;
  const Variant& v = dflash::variant(chip);
  // The serial number sits at the configuration block's offset plus the field offset; only its
  // kSnWidth bytes change in the destination.
  const size_t at = v.config_offset + v.fields->sn;
  const auto sn = source.subspan(at, dflash::kSnWidth);
  std::copy(sn.begin(), sn.end(), destination.begin() + static_cast<ptrdiff_t>(at));
}

void dflash_stamp_update_time(std::span<uint8_t> image, uint8_t chip) {
  if (!hold_images(chip, image)) return;
  // Stores the current time in seconds as 8 little-endian bytes at the same place update_time
  // reads from; no other byte changes.
  const Variant& v = dflash::variant(chip);
  (void)store_le64(image.subspan(v.config_offset, v.config_size), v.fields->update_time,
                   static_cast<uint64_t>(platform_now_seconds()));
}

void dflash_verify(Console& console, std::span<const uint8_t> written,
                   std::span<const uint8_t> read_back, uint8_t chip) {
  if (!hold_images(chip, written, read_back)) return;
  const Variant& v = dflash::variant(chip);
  // Compares image_size bytes, then the serial number on its own, so a change inside the serial
  // number gives both warnings, the data warning first.
  if (!std::equal(written.begin(), written.begin() + static_cast<ptrdiff_t>(v.image_size),
                  read_back.begin()))
    console.print("warning: data flash data not matched\n");
  const size_t at = v.config_offset + v.fields->sn;
  const auto sn = written.subspan(at, dflash::kSnWidth);
  if (!std::equal(sn.begin(), sn.end(), read_back.begin() + static_cast<ptrdiff_t>(at)))
    console.print("warning: SN have been modified\n");
}

void dflash_print_oem(Console& console, std::span<const uint8_t> image, uint8_t chip) {
  if (!hold_images(chip, image)) return;
  const ImageParts p = parts_of(image, chip);
  // Nothing prints when the OEM capability bit is clear, whatever the OEM fields hold.
  if (!(field_u8(p.config, p.f.capability) & dflash::kCapOem)) return;
  const uint8_t platform = field_u8(p.config, p.f.oem_platform);
  console.print("    OEM version:\t\t %x\n", field_u8(p.config, p.f.oem_ver));
  console.print("   OEM platform:\t\t");
  // Prints a name only for a code that names one platform, " UnKnown" for 0, and nothing
  // otherwise, so the line may end right after the tabs.
  dflash::print_oem_platform(console, platform);
  console.print("\n");
  console.print("       OEM info:\t\t ");
  print_oem_text(console, field_bytes(p.config, p.f.oem_data, dflash::kOemDataWidth));
  console.print("\n");
}

void dflash_print_update_time(Console& console, std::span<const uint8_t> image, uint8_t chip) {
  if (!hold_images(chip, image)) return;
  const ImageParts p = parts_of(image, chip);
  std::string when;
  // A time the conversion cannot show prints nothing, where the full printout prints unknown.
  if (!platform_local_time_text(update_time(p), &when)) return;
  console.print("dev update time:\t\t %s", when.c_str());
}

int dflash_check_sn_chars(Console& console, std::span<const uint8_t> image, uint8_t chip) {
  // A short image counts as failing and prints no warning.
  if (!hold_images(chip, image)) return 1;
  const ImageParts p = parts_of(image, chip);
  const auto sn = field_bytes(p.config, p.f.sn, dflash::kSnWidth);
  for (uint8_t ch : sn) {
    // Accepts only bytes 33 ('!') to 126 ('~'). A space, a zero byte from a short serial number,
    // 0x7F or any byte from 0x80 up fails, and the first such byte ends the scan with a single
    // warning.
    if (ch < 33 || ch > 126) {
      console.print("warning: data flash invalid SN char\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace kvx
