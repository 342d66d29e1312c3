#include "dataflash/config_text.h"

#include "platform/bytes.h"
#include "platform/console.h"

namespace kvx::dflash {

uint8_t field_u8(std::span<const uint8_t> block, size_t offset) {
  return offset < block.size() ? block[offset] : 0;
}

std::span<const uint8_t> field_bytes(std::span<const uint8_t> block, size_t offset, size_t width) {
  if (!fits(block, offset, width)) return {};
  return block.subspan(offset, width);
}

int field_text_length(std::span<const uint8_t> field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return static_cast<int>(n);
}

void print_field_bytes(std::span<const uint8_t> block, size_t offset, size_t width) {
  const auto field = field_bytes(block, offset, width);
  console_write(field.data(), field.size());
}

std::string link_speed_text(PortKind kind, unsigned code, SpeedStyle style) {
  static constexpr const char* kSasSata[] = {"1.5", "3", "6", "12", "24"};
  static constexpr const char* kNvme[] = {"2.5", "5", "8", "16", "32"};
  if (code < 1 || code > std::size(kNvme)) return " UNK\t";
  const char* rate = (kind == PortKind::kNvme ? kNvme : kSasSata)[code - 1];
  std::string text = std::string(" ") + rate;
  if (style == SpeedStyle::kAligned) text.resize(4, ' ');
  return text + "Gb/s\t";
}

const char* switch_level_text(unsigned level) {
  return level == 1 ? " L1 Switch\t" : level == 2 ? " L2 Switch\t" : " UNK Switch\t";
}

const char* chip_text(unsigned chip) {
  return chip == 1 ? " 1st chip\t" : chip == 2 ? " 2nd chip\t" : " UNK chip\t";
}

void print_oem_platform(uint8_t code) {
  if (code == 0) console_printf(" UnKnown");
  for (const OemPlatform& p : kOemPlatforms) {
    if (p.code == code) console_printf(" %s", p.name);
  }
}

namespace {

struct EchoLabels {
  const char* capability[6];
  const char* raid[8];
};

struct EchoLabelsRef {
  std::span<const char* const> capability;
  std::span<const char* const> raid;
};

constexpr EchoLabelsRef kAdapterCfgLabels{kCapabilityLabels, kRaidLabels};

constexpr EchoLabels kJsonLabels{
    {"       Fan Control: ", "       Fw Updating: ", "     Hardware Info: ", "Firmware Interrupt: ",
     "       OEM Support: ", " Port Info Support: "},
    {"              RAID0: ", "              RAID1: ", "             RAID10: ",
     "              RAID5: ", "             RAID50: ", "              RAID6: ",
     "             RAID60: ", "               JBOD: "},
};

constexpr EchoLabelsRef kJsonLabelsRef{kJsonLabels.capability, kJsonLabels.raid};

// The echo's own order of the platforms, not the order of their codes.
constexpr uint8_t kEchoPlatformOrder[] = {1, 4, 2, 8, 16};
static_assert(std::size(kEchoPlatformOrder) == std::size(kOemPlatforms));

const char* oem_platform_name(uint8_t code) {
  for (const OemPlatform& p : kOemPlatforms) {
    if (p.code == code) return p.name;
  }
  return "";
}

}  // namespace

void print_board_numbers(std::span<const uint8_t> block, const ConfigFields& f) {
  console_printf("            PCB:\t\t %d.%d.%x\n", field_u8(block, f.pcb_ver_hi),
                 field_u8(block, f.pcb_ver_lo), field_u8(block, f.rev_id));
  console_printf("            Fan:\t\t %d (Count) / %d (Default) \n", field_u8(block, f.fan_count),
                 field_u8(block, f.fan_default_cnt));
  console_printf("Beeper Protocol:\t\t %d \n", field_u8(block, f.beeper_protocol));
  console_printf("       ExtPower:\t\t %d \n", field_u8(block, f.extpwr_exist));
  console_printf("           Chip:\t\t %x \n", load_le32(block, f.chip_id));
  console_printf("         Sensor:\t\t %x \n", field_u8(block, f.sensor));
  console_printf("    Sensor Addr:\t\t %x \n", field_u8(block, f.sensor_addr));
  console_printf("   Sensor Count:\t\t %x \n", field_u8(block, f.sensor_cnt));
}

void print_generated_config(std::span<const uint8_t> block, const ConfigFields& f,
                            EchoStyle style) {
  const EchoLabelsRef& labels = style == EchoStyle::kJson ? kJsonLabelsRef : kAdapterCfgLabels;

  console_printf("       DeviceID:\t\t %x\n", load_le16(block, f.did));
  console_printf("       VendorID:\t\t %x\n", load_le16(block, f.vid));
  print_board_numbers(block, f);

  console_printf("            MSG:\t\t ");
  print_field_bytes(block, f.msg, kMsgWidth);
  console_printf(" \n ");
  console_printf("            SN:\t\t ");
  print_field_bytes(block, f.sn, kSnWidth);
  console_printf(" \n ");
  console_printf("  Product Name:\t\t ");
  print_field_bytes(block, f.product_name, kProductNameWidth);
  console_printf(" \n ");

  const uint8_t capability = field_u8(block, f.capability);
  console_printf("   --------- Device Capability List -------------\n");
  for (int bit = 0; bit < 6; ++bit) {
    console_printf("%s", labels.capability[bit]);
    console_printf((capability & (1u << bit)) ? "\t Yes \n" : "\t  No \n");
  }

  if (capability & kCapOem) {
    console_printf("\n");
    const uint8_t platform = field_u8(block, f.oem_platform);
    for (const uint8_t code : kEchoPlatformOrder) {
      console_printf("%18s: ", oem_platform_name(code));
      console_printf((platform & code) ? "\t Yes  \n" : "\t  No  \n");
    }
  }

  const uint16_t port_config = load_le16(block, f.port_config);
  const unsigned mode = (port_config >> kPortModeShift) & 0x3u;
  console_printf("\n");
  console_printf("  port information: %s", mode == 1 ? "NVMe/SAS NOT coexist" : "NVMe+SAS");
  if (port_config & kPortNvmeOn)
    console_printf("  NVMe(%02d)", ((port_config >> kPortNvmeCntShift) & 0xFu) + 1);
  if (port_config & kPortSasOn)
    console_printf("  SAS/SATA(%02d)", ((port_config >> kPortSasCntShift) & 0xFu) + 1);
  console_printf("\n");
  console_printf("------------------------------------------------------------------------\n");

  for (size_t i = 0; i < kPortCount; ++i) {
    const uint16_t entry = load_le16(block, f.port_entries + 2 * i);
    const unsigned type = (entry >> kEntryTypeShift) & 0x3u;
    const unsigned speed = (entry >> kEntrySpeedShift) & 0xFu;
    const unsigned level = (entry >> kEntrySwitchShift) & 0x7u;
    const unsigned port = (entry >> kEntryPortShift) & 0x1Fu;
    if (type == 0 && speed == 0) continue;
    const char* type_text = type == 3 ? "NVMe" : type == 2 ? "SAS" : "SATA";
    console_printf("        channel[%02d]: \t%s\t", static_cast<int>(i), type_text);
    // Unlike the device printout, the echo numbers switch levels and chips from 0.
    if (type == 3) {
      console_printf("%s", link_speed_text(PortKind::kNvme, speed, SpeedStyle::kAligned).c_str());
      console_printf("%s", switch_level_text(level + 1));
      console_printf(" port %02d\n", port);
    } else {
      console_printf("%s",
                     link_speed_text(PortKind::kSasSata, speed, SpeedStyle::kAligned).c_str());
      console_printf("%s", chip_text(level + 1));
      console_printf(" phy  %02d\n", port);
    }
  }

  const uint16_t raid = load_le16(block, f.raid_mask);
  console_printf("\n");
  for (int bit = 0; bit < 8; ++bit) {
    console_printf("%s", labels.raid[bit]);
    console_printf((raid & (1u << bit)) ? "\t   Yes  \n" : "\t    No  \n");
  }

  console_printf("\n");
  console_printf(
      "============================ The End Of Configurations  "
      "===============================\n");
  console_printf("\n\n");
}

}  // namespace kvx::dflash
