/*
 * Turns a configuration block into console text. Each field is read at an offset held in
 * ConfigFields, and small lookups map codes to labels. Reads past the end of the block give zero
 * or an empty field, not an error. Link speeds come from two parallel tables, one per port kind,
 * which serve both the text and the numeric form. print_generated_config builds the full echo from
 * these helpers: ids, board numbers, text fields, capability and OEM flags, port summary, one line
 * per channel, and RAID flags.
 */
#include "dataflash/config_text.h"

#include <string_view>

#include "platform/bytes.h"
#include "platform/console.h"

namespace kvx::dflash {

// An offset beyond the block reads as 0.
uint8_t field_u8(std::span<const uint8_t> block, size_t offset) {
  return offset < block.size() ? block[offset] : 0;
}

// When fits rejects the range, the empty span means print_field_bytes writes nothing.
std::span<const uint8_t> field_bytes(std::span<const uint8_t> block, size_t offset, size_t width) {
  if (!fits(block, offset, width)) return {};
  return block.subspan(offset, width);
}

// Counts bytes up to the first zero, or the whole width when no zero is present.
int field_text_length(std::span<const uint8_t> field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return static_cast<int>(n);
}

// Writes the full field width as stored; it does not stop at a zero byte.
void print_field_bytes(Console& console, std::span<const uint8_t> block, size_t offset,
                       size_t width) {
  const auto field = field_bytes(block, offset, width);
  console.write_received(field.data(), field.size());
}

namespace {

// Keeping text and value in one entry means link_speed and link_speed_gbps always agree.
struct LinkSpeed {
  const char* text;
  double gbps;
};

// Speed codes 1-5 of each kind of port.
constexpr LinkSpeed kSasSataSpeeds[] = {
    {"1.5Gb/s", 1.5}, {"3Gb/s", 3}, {"6Gb/s", 6}, {"12Gb/s", 12}, {"24Gb/s", 24}};
constexpr LinkSpeed kNvmeSpeeds[] = {
    {"2.5Gb/s", 2.5}, {"5Gb/s", 5}, {"8Gb/s", 8}, {"16Gb/s", 16}, {"32Gb/s", 32}};
// Equal sizes let the single bound check in link_speed_entry serve both tables.
static_assert(std::size(kSasSataSpeeds) == std::size(kNvmeSpeeds));

const LinkSpeed* link_speed_entry(PortKind kind, unsigned code) {
  // Codes start at 1, so 0 or 6 gives nullptr. For example, NVMe code 3 maps to index 2, which is
  // "8Gb/s".
  if (code < 1 || code > std::size(kNvmeSpeeds)) return nullptr;
  return &(kind == PortKind::kNvme ? kNvmeSpeeds : kSasSataSpeeds)[code - 1];
}

}  // namespace

const char* link_speed(PortKind kind, unsigned code) {
  const LinkSpeed* speed = link_speed_entry(kind, code);
  return speed != nullptr ? speed->text : nullptr;
}

std::optional<double> link_speed_gbps(PortKind kind, unsigned code) {
  const LinkSpeed* speed = link_speed_entry(kind, code);
  if (speed == nullptr) return std::nullopt;
  return speed->gbps;
}

// Each entry is a 16-bit little-endian word at a stride of kPortEntryWidth from f.port_entries.
PortEntry port_entry(std::span<const uint8_t> block, const ConfigFields& f, size_t index) {
  return port_entry_of(load_le16(block, f.port_entries + kPortEntryWidth * index));
}

PortEntry port_entry_of(uint16_t word) {
  return {port_field(word, kEntryTypeShift, kEntryTypeMask),
          port_field(word, kEntrySpeedShift, kEntrySpeedMask),
          port_field(word, kEntrySwitchShift, kEntrySwitchMask),
          port_field(word, kEntryPortShift, kEntryPortMask)};
}

// The unit is stripped and then added back: "1.5Gb/s" becomes "1.5". In aligned style the rate is
// padded to three columns, so NVMe code 3 prints as " 8  Gb/s\t". An unknown code prints " UNK\t".
std::string link_speed_text(PortKind kind, unsigned code, SpeedStyle style) {
  const char* speed = link_speed(kind, code);
  if (speed == nullptr) return " UNK\t";
  constexpr std::string_view kUnit = "Gb/s";
  std::string rate(
      std::string_view(speed).substr(0, std::string_view(speed).size() - kUnit.size()));
  // The image printouts align the rate in three columns.
  if (style == SpeedStyle::kAligned) rate.resize(3, ' ');
  return " " + rate + std::string(kUnit) + "\t";
}

// Only levels 1 and 2 have names; any other value prints as UNK.
const char* switch_level_text(unsigned level) {
  return level == 1 ? " L1 Switch\t" : level == 2 ? " L2 Switch\t" : " UNK Switch\t";
}

const char* chip_text(unsigned chip) {
  return chip == 1 ? " 1st chip\t" : chip == 2 ? " 2nd chip\t" : " UNK chip\t";
}

// Code 0 prints " UnKnown". A nonzero code that matches no table entry prints nothing.
void print_oem_platform(Console& console, uint8_t code) {
  if (code == 0) console.print(" UnKnown");
  for (const OemPlatform& p : kOemPlatforms) {
    if (p.code == code) console.print(" %s", p.name);
  }
}

namespace {

// The echo's own order of the platforms, not the order of their codes.
constexpr uint8_t kEchoPlatformOrder[] = {1, 4, 2, 8, 16};
static_assert(std::size(kEchoPlatformOrder) == std::size(kOemPlatforms));

// An unknown code gives an empty name, which %18s prints as spaces.
const char* oem_platform_name(uint8_t code) {
  for (const OemPlatform& p : kOemPlatforms) {
    if (p.code == code) return p.name;
  }
  return "";
}

}  // namespace

void print_board_numbers(Console& console, std::span<const uint8_t> block, const ConfigFields& f) {
  print_board_numbers(console, board_numbers(block, f));
}

// The PCB version is printed as decimal.decimal.hex.
void print_board_numbers(Console& console, const BoardNumbers& n) {
  console.print("            PCB:\t\t %d.%d.%x\n", n.pcb_version_high, n.pcb_version_low,
                n.revision);
  console.print("            Fan:\t\t %d (Count) / %d (Default) \n", n.fan_count,
                n.fan_default_count);
  console.print("Beeper Protocol:\t\t %d \n", n.beeper_protocol);
  console.print("       ExtPower:\t\t %d \n", n.external_power);
  console.print("           Chip:\t\t %x \n", n.chip_id);
  console.print("         Sensor:\t\t %x \n", n.sensor);
  console.print("    Sensor Addr:\t\t %x \n", n.sensor_address);
  console.print("   Sensor Count:\t\t %x \n", n.sensor_count);
}

void print_generated_config(Console& console, std::span<const uint8_t> block, const ConfigFields& f,
                            EchoStyle style) {
  // In JSON style each flag uses its json_label; otherwise it uses its plain label.
  const auto label = [style](const FeatureBit& b) {
    return style == EchoStyle::kJson ? b.json_label : b.label;
  };

  console.print("       DeviceID:\t\t %x\n", load_le16(block, f.did));
  console.print("       VendorID:\t\t %x\n", load_le16(block, f.vid));
  print_board_numbers(console, block, f);

  console.print("            MSG:\t\t ");
  print_field_bytes(console, block, f.msg, kMsgWidth);
  console.print(" \n ");
  console.print("            SN:\t\t ");
  print_field_bytes(console, block, f.sn, kSnWidth);
  console.print(" \n ");
  console.print("  Product Name:\t\t ");
  print_field_bytes(console, block, f.product_name, kProductNameWidth);
  console.print(" \n ");

  const uint8_t capability = field_u8(block, f.capability);
  console.print("   --------- Device Capability List -------------\n");
  // Only the first kNamedCapabilityBits entries are listed.
  for (const FeatureBit& b : std::span(kCapabilityBits).first(kNamedCapabilityBits)) {
    console.print("%s", label(b));
    console.print((capability & (1u << b.bit)) ? "\t Yes \n" : "\t  No \n");
  }

  if (capability & kCapOem) {
    console.print("\n");
    const uint8_t platform = field_u8(block, f.oem_platform);
    // platform is a bitmask tested against each code. For example, 0x05 marks codes 1 and 4 as
    // Yes.
    for (const uint8_t code : kEchoPlatformOrder) {
      console.print("%18s: ", oem_platform_name(code));
      console.print((platform & code) ? "\t Yes  \n" : "\t  No  \n");
    }
  }

  const uint16_t port_config = load_le16(block, f.port_config);
  const unsigned mode = port_field(port_config, kPortModeShift, kPortModeMask);
  console.print("\n");
  console.print("  port information: %s",
                mode == kPortModeApart ? "NVMe/SAS NOT coexist" : "NVMe+SAS");
  if (port_config & kPortNvmeOn)
    console.print("  NVMe(%02d)", port_field(port_config, kPortNvmeCntShift, kPortCntMask) + 1);
  if (port_config & kPortSasOn)
    console.print("  SAS/SATA(%02d)", port_field(port_config, kPortSasCntShift, kPortCntMask) + 1);
  console.print("\n");
  console.print("------------------------------------------------------------------------\n");

  for (size_t i = 0; i < kPortCount; ++i) {
    const auto [type, speed, level, port] = port_entry(block, f, i);
    // An entry with both type and speed zero is an empty slot and is skipped.
    if (type == 0 && speed == 0) continue;
    // Any type that is neither NVMe nor SAS prints as SATA.
    const char* type_text = type == kEntryNvme ? "NVMe" : type == kEntrySas ? "SAS" : "SATA";
    console.print("        channel[%02d]: \t%s\t", static_cast<int>(i), type_text);
    // Unlike the device printout, the echo numbers switch levels and chips from 0.
    if (type == kEntryNvme) {
      console.print("%s", link_speed_text(PortKind::kNvme, speed, SpeedStyle::kAligned).c_str());
      // Stored level 0 prints as L1 and 1 as L2; 2 or more prints as UNK.
      console.print("%s", switch_level_text(level + 1));
      console.print(" port %02d\n", port);
    } else {
      console.print("%s", link_speed_text(PortKind::kSasSata, speed, SpeedStyle::kAligned).c_str());
      console.print("%s", chip_text(level + 1));
      console.print(" phy  %02d\n", port);
    }
  }

  // Each RAID flag is tested as a bit of this 16-bit word.
  const uint16_t raid = load_le16(block, f.raid_mask);
  console.print("\n");
  for (const FeatureBit& b : kRaidBits) {
    console.print("%s", label(b));
    console.print((raid & (1u << b.bit)) ? "\t   Yes  \n" : "\t    No  \n");
  }

  console.print("\n");
  console.print(
      "============================ The End Of Configurations  "
      "===============================\n");
  console.print("\n\n");
}

}  // namespace kvx::dflash
