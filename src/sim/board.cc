/*
 * Builds and decodes the virtual board's persistent state for the two chips. fresh_board fills a
 * BoardInfo with fixed defaults plus a MAC, IP and alias that depend on the board index.
 * default_image then lays out a zeroed data flash image of the chip variant's size. It writes
 * vendor tags, info fields, an Identity and the firmware block header at offsets from the
 * variant's field table. read_identity and write_identity convert the Identity to and from the
 * image, and mirror_firmware_info copies version, length and boot flag from BoardInfo into the
 * image, so it must run again whenever those change.
 */
#include "sim/board.h"

#include "platform/bytes.h"

namespace kvx::sim {

namespace {

constexpr uint32_t kDefaultDeviceId = 0x05121F3D;
constexpr uint16_t kDefaultDid = 0x0512;
constexpr uint8_t kDefaultPcbHi = 0x01;
constexpr uint8_t kDefaultPcbLo = 0x02;
constexpr uint8_t kDefaultRevision = 0x0A;
constexpr uint8_t kDefaultFwMajor = 1;
constexpr std::array<uint8_t, kFwDigits> kDefaultFwDigits{4, 5, 0, 0, 0, 0};
constexpr uint32_t kDefaultFwLength = 10804;
constexpr uint32_t kDefaultFwCheckSum = 0x5A3C;  // stands for the image the board never had
constexpr uint8_t kDefaultFanCount = 4;
constexpr uint8_t kDefaultCapability = dflash::kCapFanCtl | dflash::kCapFwUpdating |
                                       dflash::kCapHwInfo | dflash::kCapOem | dflash::kCapPortInfo;
constexpr uint16_t kDefaultRaidMask = 0x008F;
constexpr uint8_t kDefaultOemPlatform = 8;  // X86

// Packs one port table entry by shifting each value to its position from the layout header; values
// are placed without masking, so each must fit its field.
constexpr uint16_t port_entry(unsigned type, unsigned speed, unsigned chip_or_switch,
                              unsigned port) {
  return static_cast<uint16_t>(
      (type << dflash::kEntryTypeShift) | (speed << dflash::kEntrySpeedShift) |
      (chip_or_switch << dflash::kEntrySwitchShift) | (port << dflash::kEntryPortShift));
}

// Mode 2 (coexisting), NVMe on with 2 ports, SAS/SATA on with 4 ports.
constexpr uint16_t kDefaultPortConfig = (2u << dflash::kPortModeShift) | dflash::kPortNvmeOn |
                                        dflash::kPortSasOn | (1u << dflash::kPortNvmeCntShift) |
                                        (3u << dflash::kPortSasCntShift);
static_assert(kDefaultPortConfig == 0x0B13);

constexpr std::array<uint16_t, dflash::kPortCount> kDefaultPorts{port_entry(2, 4, 1, 0),
                                                                 port_entry(2, 4, 1, 1),
                                                                 port_entry(2, 4, 1, 2),
                                                                 port_entry(2, 4, 1, 3),
                                                                 port_entry(1, 3, 1, 4),
                                                                 0,
                                                                 0,
                                                                 0,
                                                                 port_entry(3, 4, 1, 0),
                                                                 port_entry(3, 4, 1, 1),
                                                                 0,
                                                                 0,
                                                                 0,
                                                                 0,
                                                                 0,
                                                                 0};

// Turns an offset relative to the variant's config block into an absolute image offset.
size_t cfg(const dflash::Variant& v, size_t field) {
  return v.config_offset + field;
}

// Fields a variant lacks are marked kNone and skipped, so one sequence of calls serves both chips.
void put_u8(std::span<uint8_t> image, const dflash::Variant& v, size_t field, uint8_t value) {
  if (field != dflash::ConfigFields::kNone) image[cfg(v, field)] = value;
}

// Same kNone rule; the value is stored little-endian, as the image keeps its fields.
void put_u16(std::span<uint8_t> image, const dflash::Variant& v, size_t field, uint16_t value) {
  if (field != dflash::ConfigFields::kNone) (void)store_le16(image, cfg(v, field), value);
}

// Unlike put_u8 and put_u16 this copies without a kNone check, so the field must exist in the
// variant.
template <size_t N>
void put_bytes(std::span<uint8_t> image, const dflash::Variant& v, size_t field,
               const std::array<uint8_t, N>& bytes) {
  for (size_t i = 0; i < N; ++i) image[cfg(v, field) + i] = bytes[i];
}

template <size_t N>
void get_bytes(std::span<const uint8_t> image, const dflash::Variant& v, size_t field,
               std::array<uint8_t, N>& bytes) {
  for (size_t i = 0; i < N; ++i) bytes[i] = image[cfg(v, field) + i];
}

// Reads pcb and revision from the already filled info, so fresh_board must set those first; every
// byte not written here stays zero.
std::vector<uint8_t> default_image(uint32_t index, Chip chip, const BoardInfo& info) {
  const dflash::Variant& v = chip_variant(chip);
  const dflash::ConfigFields& f = *v.fields;
  std::vector<uint8_t> image(v.image_size, 0);
  std::span<uint8_t> s(image);

  put_u16(s, v, f.vendor_tag1, dflash::kVendorTag);
  put_u16(s, v, f.vendor_tag2, dflash::kVendorTag);
  put_u16(s, v, f.did, kDefaultDid);
  put_u16(s, v, f.vid, dflash::kVendorTag);
  put_u8(s, v, f.pcb_ver_hi, info.pcb_hi);
  put_u8(s, v, f.pcb_ver_lo, info.pcb_lo);
  put_u8(s, v, f.rev_id, info.revision);
  put_u8(s, v, f.fan_count, kDefaultFanCount);
  put_u8(s, v, f.fan_default_cnt, kDefaultFanCount);

  // The serial pads the 1-based index to two digits: index 0 gives KVX0000000001, index 9 gives
  // KVX0000000010.
  Identity id;
  const std::string sn =
      "KVX00000000" + std::string(index + 1 < 10 ? "0" : "") + std::to_string(index + 1);
  (void)assign_text(id.sn, sn);
  (void)assign_text(id.product_name, "KVX-SIM512");
  id.oem_ver = 1;
  id.oem_platform = kDefaultOemPlatform;
  (void)assign_text(id.oem_data, "KVX-OEM-DATA-001");
  id.capability = kDefaultCapability;
  id.raid_mask = kDefaultRaidMask;
  id.port_config = kDefaultPortConfig;
  id.ports = kDefaultPorts;
  write_identity(s, chip, id);

  // Only the block's vendor tag, info version and checksum are set here; mirror_firmware_info adds
  // version, length and boot flag afterwards.
  const size_t fw = v.fw_info_offset;
  (void)store_le16(s, fw + dflash::fw::kVendorTag, dflash::kVendorTag);
  s[fw + dflash::fw::kInfoVer] = 1;
  (void)store_le32(s, fw + dflash::fw::kFwCheckSum, kDefaultFwCheckSum);
  return image;
}

}  // namespace

// Any value other than kM054 is named m487.
const char* chip_name(Chip chip) {
  return chip == Chip::kM054 ? "m054" : "m487";
}

// Accepts the exact lowercase names only; on failure *chip is left unchanged.
bool parse_chip(std::string_view text, Chip* chip) {
  if (text == "m054") {
    *chip = Chip::kM054;
    return true;
  }
  if (text == "m487") {
    *chip = Chip::kM487;
    return true;
  }
  return false;
}

// Looks the layout up by the enum's numeric value, 0 for kM054 and 1 for kM487.
const dflash::Variant& chip_variant(Chip chip) {
  return dflash::variant(static_cast<uint8_t>(chip));
}

Board fresh_board(uint32_t index, Chip chip) {
  Board board;
  board.chip = chip;
  BoardInfo& info = board.info;
  info.mode = McuMode::kApplication;
  info.device_id = kDefaultDeviceId;
  info.pcb_hi = kDefaultPcbHi;
  info.pcb_lo = kDefaultPcbLo;
  info.revision = kDefaultRevision;
  info.fw_major = kDefaultFwMajor;
  info.fw_digits = kDefaultFwDigits;
  info.fw_format = 0;
  info.fw_length = kDefaultFwLength;
  info.boot_flag = 1;
  info.mac = {0x02, 0x5a, 0x11, 0x00, 0x00, static_cast<uint8_t>(index + 1)};
  info.ip = {192, 168, 1, static_cast<uint8_t>(100 + index)};
  (void)assign_text(info.message, "kvx virtual board");
  (void)assign_text(info.alias, "board" + std::to_string(index));
  // Order matters: mirroring needs the image to exist, since on an empty image its fits check
  // would skip every write.
  board.image = default_image(index, chip, info);
  mirror_firmware_info(board);
  return board;
}

// Returns an all-zero Identity when the image is not exactly the variant's size; 16-bit fields are
// read little-endian and the port table as consecutive two-byte entries.
Identity read_identity(std::span<const uint8_t> image, Chip chip) {
  const dflash::Variant& v = chip_variant(chip);
  const dflash::ConfigFields& f = *v.fields;
  Identity id;
  if (image.size() != v.image_size) return id;  // the store refuses such images on load
  get_bytes(image, v, f.sn, id.sn);
  get_bytes(image, v, f.product_name, id.product_name);
  id.oem_ver = image[cfg(v, f.oem_ver)];
  id.oem_platform = image[cfg(v, f.oem_platform)];
  get_bytes(image, v, f.oem_data, id.oem_data);
  id.capability = image[cfg(v, f.capability)];
  id.raid_mask = load_le16(image, cfg(v, f.raid_mask));
  id.port_config = load_le16(image, cfg(v, f.port_config));
  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    id.ports[i] = load_le16(image, cfg(v, f.port_entries) + 2 * i);
  }
  return id;
}

// Does nothing for an image of the wrong size; ports are written two bytes apart from
// port_entries, matching read_identity.
void write_identity(std::span<uint8_t> image, Chip chip, const Identity& id) {
  const dflash::Variant& v = chip_variant(chip);
  const dflash::ConfigFields& f = *v.fields;
  if (image.size() != v.image_size) return;
  put_bytes(image, v, f.sn, id.sn);
  put_bytes(image, v, f.product_name, id.product_name);
  put_u8(image, v, f.oem_ver, id.oem_ver);
  put_u8(image, v, f.oem_platform, id.oem_platform);
  put_bytes(image, v, f.oem_data, id.oem_data);
  put_u8(image, v, f.capability, id.capability);
  put_u16(image, v, f.raid_mask, id.raid_mask);
  put_u16(image, v, f.port_config, id.port_config);
  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    (void)store_le16(image, cfg(v, f.port_entries) + 2 * i, id.ports[i]);
  }
}

// Only the first two of the six firmware digits have a place in the block; the rest live only in
// info. Nothing is written when the block does not fit in the image.
void mirror_firmware_info(Board& board) {
  const size_t fw = chip_variant(board.chip).fw_info_offset;
  std::span<uint8_t> s(board.image);
  if (!fits(s, fw, dflash::kFwInfoSize)) return;
  s[fw + dflash::fw::kLdRomBoot] = board.info.boot_flag;
  s[fw + dflash::fw::kFwVerHi] = board.info.fw_major;
  s[fw + dflash::fw::kFwVerMi] = board.info.fw_digits[0];
  s[fw + dflash::fw::kFwVerLo] = board.info.fw_digits[1];
  (void)store_le32(s, fw + dflash::fw::kFwLength, board.info.fw_length);
}

}  // namespace kvx::sim
