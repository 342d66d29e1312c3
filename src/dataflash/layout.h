#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// Data flash image layout of both MCU variants. Every offset and width here is a contract with the
// MCU firmware; multi-byte fields are little-endian.

namespace kvx::dflash {

inline constexpr uint16_t kVendorTag = 0x1F3D;
inline constexpr int kFormatVersion = 15;

/// Largest APROM file the generators read: far above any MCU's flash, small enough to hold in
/// memory at once.
inline constexpr size_t kMaxApromFileSize = 64 * 1024 * 1024;
/// Largest configuration or description file the generators read.
inline constexpr size_t kMaxConfigFileSize = 1024 * 1024;

// Image geometry.
inline constexpr size_t kM054ImageSize = 4096;
inline constexpr size_t kM487ImageSize = 12288;
inline constexpr size_t kM054FwInfoOffset = 4076;  // 0xFEC: the block ends at the image end
inline constexpr size_t kM487FwInfoOffset = 4096;
inline constexpr size_t kFwInfoSize = 20;
inline constexpr size_t kM054ConfigOffset = 2848;  // 0xB20
inline constexpr size_t kM487ConfigOffset = 8192;  // 0x2000
inline constexpr size_t kM054ConfigSize = 224;
inline constexpr size_t kM487ConfigSize = 232;
inline constexpr size_t kM054PageOffset = 2560;  // configuration page taken from a new image
inline constexpr size_t kM054PageSize = 512;
inline constexpr size_t kM487PageOffset = 8192;
inline constexpr size_t kM487PageSize = 4096;

static_assert(kM054FwInfoOffset + kFwInfoSize == kM054ImageSize);
static_assert(kM054ConfigOffset + kM054ConfigSize <= kM054PageOffset + kM054PageSize);
static_assert(kM487PageOffset + kM487PageSize == kM487ImageSize);
static_assert(kM487FwInfoOffset + kFwInfoSize <= kM487ConfigOffset);

// Firmware information block (same for both variants), offsets within the block.
namespace fw {
inline constexpr size_t kVendorTag = 0;    // u16
inline constexpr size_t kLdRomBoot = 4;    // u8
inline constexpr size_t kInfoVer = 5;      // u8
inline constexpr size_t kFwVerHi = 8;      // u8
inline constexpr size_t kFwVerMi = 9;      // u8
inline constexpr size_t kFwVerLo = 10;     // u8
inline constexpr size_t kFwLength = 12;    // u32
inline constexpr size_t kFwCheckSum = 16;  // u32
}  // namespace fw

// Widths of the text and array fields of the configuration block.
inline constexpr size_t kProductNameWidth = 16;
inline constexpr size_t kOemDataWidth = 16;
inline constexpr size_t kSnWidth = 13;
inline constexpr size_t kMsgWidth = 32;
inline constexpr size_t kPortCount = 16;

/// Field offsets within one variant's configuration block. `kNone` marks a field the variant
/// does not have.
struct ConfigFields {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t product_name;     // 16 bytes
  size_t port_config;      // u16
  size_t port_entries;     // 16 x u16
  size_t update_time;      // i64, seconds since 1970-01-01 00:00 UTC
  size_t oem_ver;          // u8
  size_t oem_platform;     // u8
  size_t oem_data;         // 16 bytes
  size_t vendor_tag1;      // u16
  size_t info_ver;         // u16
  size_t did;              // u16
  size_t vid;              // u16
  size_t pcb_ver_hi;       // u8
  size_t pcb_ver_lo;       // u8
  size_t rev_id;           // u8
  size_t fan_count;        // u8
  size_t fan_default_cnt;  // u8
  size_t chip_id;          // u32
  size_t sensor;           // u8
  size_t sensor_addr;      // u8
  size_t sensor_cnt;       // u8
  size_t beeper_protocol;  // u8
  size_t extpwr_exist;     // u8
  size_t sn;               // 13 bytes
  size_t msg;              // 32 bytes
  size_t vendor_tag2;      // u16
  size_t capability;       // u8
  size_t raid_mask;        // u16
};

inline constexpr ConfigFields kM054Fields{
    .product_name = 0,
    .port_config = 16,
    .port_entries = 18,
    .update_time = 50,
    .oem_ver = 58,
    .oem_platform = 59,
    .oem_data = 60,
    .vendor_tag1 = 122,
    .info_ver = 124,
    .did = 126,
    .vid = 128,
    .pcb_ver_hi = 130,
    .pcb_ver_lo = 131,
    .rev_id = 132,
    .fan_count = 134,
    .fan_default_cnt = 135,
    .chip_id = 142,
    .sensor = 146,
    .sensor_addr = 147,
    .sensor_cnt = 148,
    .beeper_protocol = 150,
    .extpwr_exist = 154,
    .sn = 169,
    .msg = 186,
    .vendor_tag2 = 218,
    .capability = 220,
    .raid_mask = 222,
};

inline constexpr ConfigFields kM487Fields{
    .product_name = 174,
    .port_config = 190,
    .port_entries = 192,
    .update_time = 224,
    .oem_ver = 104,
    .oem_platform = 105,
    .oem_data = 106,
    .vendor_tag1 = ConfigFields::kNone,
    .info_ver = ConfigFields::kNone,
    .did = 4,
    .vid = 6,
    .pcb_ver_hi = 8,
    .pcb_ver_lo = 9,
    .rev_id = 10,
    .fan_count = 12,
    .fan_default_cnt = 13,
    .chip_id = 20,
    .sensor = 24,
    .sensor_addr = 25,
    .sensor_cnt = 26,
    .beeper_protocol = 28,
    .extpwr_exist = 32,
    .sn = 47,
    .msg = 64,
    .vendor_tag2 = ConfigFields::kNone,
    .capability = 170,
    .raid_mask = 172,
};

static_assert(kM054Fields.raid_mask + 2 == kM054ConfigSize);
static_assert(kM487Fields.update_time + 8 == kM487ConfigSize);
// The M487 identity fields sit where the M054 ones do, 122 bytes earlier.
static_assert(kM054Fields.did - kM487Fields.did == 122);
static_assert(kM054Fields.msg - kM487Fields.msg == 122);

/// Geometry and field positions of one chip variant (0 M054, any other value M487).
struct Variant {
  size_t image_size;
  size_t fw_info_offset;
  size_t config_offset;
  size_t config_size;
  size_t page_offset;
  size_t page_size;
  const ConfigFields* fields;
  const char* tag;  // "M054" / "M487"
};

inline constexpr Variant kM054{
    kM054ImageSize,  kM054FwInfoOffset, kM054ConfigOffset, kM054ConfigSize,
    kM054PageOffset, kM054PageSize,     &kM054Fields,      "M054"};
inline constexpr Variant kM487{
    kM487ImageSize,  kM487FwInfoOffset, kM487ConfigOffset, kM487ConfigSize,
    kM487PageOffset, kM487PageSize,     &kM487Fields,      "M487"};

inline const Variant& variant(uint8_t chip) {
  return chip == 0 ? kM054 : kM487;
}

// Capability byte and RAID mask: one row per bit, in bit order, with every text that names it.

/// One bit of the capability byte or the RAID mask.
struct FeatureBit {
  unsigned bit;
  const char* key;           // key of the configuration and JSON files
  const char* label;         // image printout and the text generator's echo
  const char* json_label;    // the JSON generator's echo
  const char* support;       // line of the board's capability answer
  const char* document_key;  // name of the bit's flag in a --json document
};

enum CapabilityBit : unsigned {
  kCapBitFanCtl,
  kCapBitFwUpdating,
  kCapBitHwInfo,
  kCapBitFw2Host,
  kCapBitOem,
  kCapBitPortInfo,
  kCapBitG5Enable,
};

inline constexpr FeatureBit kCapabilityBits[] = {
    {kCapBitFanCtl, "FanCtl",
     "      Fan Control: ", "       Fan Control: ", "support FAN control\n", "fan_control"},
    {kCapBitFwUpdating, "FWUpdating", "      Fw Updating: ", "       Fw Updating: ",
     "support firmware upgrade\n", "firmware_upgrade"},
    {kCapBitHwInfo, "HWInfo", "    Hardware Info: ", "     Hardware Info: ",
     "support hardware information\n", "hardware_information"},
    {kCapBitFw2Host, "FW2Host", "Firmware Interrupt: ", "Firmware Interrupt: ",
     "support fw interrupt to driver\n", "fw_interrupt_to_driver"},
    {kCapBitOem, "OEM", "       OEM Support: ", "       OEM Support: ", "support OEM\n", "oem"},
    {kCapBitPortInfo, "PORT_INFO",
     " Port Info Support: ", " Port Info Support: ", "support Port Info\n", "port_info"},
    {kCapBitG5Enable, nullptr, nullptr, nullptr, "support G5 enable\n", "g5_enable"},
};
/// The bits the files and the image printouts name; the board may report more.
inline constexpr size_t kNamedCapabilityBits = kCapBitPortInfo + 1;

inline constexpr uint8_t kCapFanCtl = 1u << kCapBitFanCtl;
inline constexpr uint8_t kCapFwUpdating = 1u << kCapBitFwUpdating;
inline constexpr uint8_t kCapHwInfo = 1u << kCapBitHwInfo;
inline constexpr uint8_t kCapFw2Host = 1u << kCapBitFw2Host;
inline constexpr uint8_t kCapOem = 1u << kCapBitOem;
inline constexpr uint8_t kCapPortInfo = 1u << kCapBitPortInfo;

inline constexpr FeatureBit kRaidBits[] = {
    {0, "RAID0", "  RAID0: ", "              RAID0: ", " support RAID 0\n",
     "raid0"},  // leading blank printed
    {1, "RAID1", "  RAID1: ", "              RAID1: ", "support RAID 1\n", "raid1"},
    {2, "RAID10", " RAID10: ", "             RAID10: ", "support RAID 10\n", "raid10"},
    {3, "RAID5", "  RAID5: ", "              RAID5: ", "support RAID 5\n", "raid5"},
    {4, "RAID50", " RAID50: ", "             RAID50: ", "support RAID 50\n", "raid50"},
    {5, "RAID6", "  RAID6: ", "              RAID6: ", "support RAID 6\n", "raid6"},
    {6, "RAID60", " RAID60: ", "             RAID60: ", "support RAID 60\n", "raid60"},
    {7, "JBOD", "   JBOD: ", "               JBOD: ", "support JBOD\n", "jbod"},
};

/// True when row i is bit i and every text is there, but the keys and labels of the rows from
/// `named` on, which have none; no two rows share a document key.
template <size_t N>
constexpr bool feature_bits_in_order(const FeatureBit (&rows)[N], size_t named) {
  for (size_t i = 0; i < N; ++i) {
    const FeatureBit& r = rows[i];
    const bool has_names = r.key != nullptr && r.label != nullptr && r.json_label != nullptr;
    const bool no_names = r.key == nullptr && r.label == nullptr && r.json_label == nullptr;
    if (r.bit != i || r.support == nullptr || r.document_key == nullptr ||
        !(i < named ? has_names : no_names)) {
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (std::string_view(rows[j].document_key) == r.document_key) return false;
    }
  }
  return true;
}
static_assert(feature_bits_in_order(kCapabilityBits, kNamedCapabilityBits));
static_assert(feature_bits_in_order(kRaidBits, std::size(kRaidBits)));
static_assert(std::size(kCapabilityBits) <= 8 && std::size(kRaidBits) <= 16);

/// OEM platform codes: one bit each.
struct OemPlatform {
  uint8_t code;
  const char* name;
};
inline constexpr OemPlatform kOemPlatforms[] = {
    {1, "LoongArch"}, {2, "ShenWei"}, {4, "ARM"}, {8, "X86"}, {16, "LoongMIPS"}};

// Port configuration word. Each field is `(word >> shift) & mask`.
inline constexpr unsigned kPortSasCntShift = 0;   // SAS/SATA count minus one
inline constexpr unsigned kPortNvmeCntShift = 4;  // NVMe count minus one
inline constexpr unsigned kPortCntMask = 0xF;
inline constexpr uint16_t kPortSasOn = 1u << 8;
inline constexpr uint16_t kPortNvmeOn = 1u << 9;
inline constexpr unsigned kPortModeShift = 10;
inline constexpr unsigned kPortModeMask = 0x3;
inline constexpr unsigned kPortModeApart = 1;  // NVMe and SAS do not coexist
inline constexpr unsigned kPortModeCoexist = 2;

// Port entry (u16, kPortCount of them from the `port_entries` field).
inline constexpr size_t kPortEntryWidth = 2;
inline constexpr unsigned kEntryPortShift = 0;
inline constexpr unsigned kEntryPortMask = 0x1F;
inline constexpr unsigned kEntrySwitchShift = 5;  // switch level (NVMe) or chip (SAS/SATA)
inline constexpr unsigned kEntrySwitchMask = 0x7;
inline constexpr unsigned kEntrySpeedShift = 8;
inline constexpr unsigned kEntrySpeedMask = 0xF;
inline constexpr unsigned kEntryTypeShift = 14;
inline constexpr unsigned kEntryTypeMask = 0x3;
inline constexpr unsigned kEntrySata = 1;
inline constexpr unsigned kEntrySas = 2;
inline constexpr unsigned kEntryNvme = 3;

}  // namespace kvx::dflash
