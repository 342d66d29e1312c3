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

const char* sas_speed_text(unsigned code) {
  static constexpr const char* kTexts[] = {" 1.5Gb/s\t", " 3  Gb/s\t", " 6  Gb/s\t", " 12 Gb/s\t",
                                           " 24 Gb/s\t"};
  return code >= 1 && code <= 5 ? kTexts[code - 1] : " UNK\t";
}

const char* nvme_speed_text(unsigned code) {
  static constexpr const char* kTexts[] = {" 2.5Gb/s\t", " 5  Gb/s\t", " 8  Gb/s\t", " 16 Gb/s\t",
                                           " 32 Gb/s\t"};
  return code >= 1 && code <= 5 ? kTexts[code - 1] : " UNK\t";
}

namespace {

struct EchoLabels {
  const char* capability[6];
  const char* raid[8];
};

constexpr EchoLabels kAdapterCfgLabels{
    {"      Fan Control: ", "      Fw Updating: ", "    Hardware Info: ", "Firmware Interrupt: ",
     "       OEM Support: ", " Port Info Support: "},
    {"  RAID0: ", "  RAID1: ", " RAID10: ", "  RAID5: ", " RAID50: ", "  RAID6: ", " RAID60: ",
     "   JBOD: "},
};

constexpr EchoLabels kJsonLabels{
    {"       Fan Control: ", "       Fw Updating: ", "     Hardware Info: ", "Firmware Interrupt: ",
     "       OEM Support: ", " Port Info Support: "},
    {"              RAID0: ", "              RAID1: ", "             RAID10: ",
     "              RAID5: ", "             RAID50: ", "              RAID6: ",
     "             RAID60: ", "               JBOD: "},
};

struct PlatformBit {
  const char* label;
  uint8_t bit;
};
// The echo's own order, not the order of the bit values.
constexpr PlatformBit kPlatformBits[] = {{"         LoongArch: ", 1},
                                         {"               ARM: ", 4},
                                         {"           ShenWei: ", 2},
                                         {"               X86: ", 8},
                                         {"         LoongMIPS: ", 16}};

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
  const EchoLabels& labels = style == EchoStyle::kJson ? kJsonLabels : kAdapterCfgLabels;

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
    for (const PlatformBit& p : kPlatformBits) {
      console_printf("%s", p.label);
      console_printf((platform & p.bit) ? "\t Yes  \n" : "\t  No  \n");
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
      console_printf("%s", nvme_speed_text(speed));
      console_printf("%s", level == 0   ? " L1 Switch\t"
                           : level == 1 ? " L2 Switch\t"
                                        : " UNK Switch\t");
      console_printf(" port %02d\n", port);
    } else {
      console_printf("%s", sas_speed_text(speed));
      console_printf("%s", level == 0 ? " 1st chip\t" : level == 1 ? " 2nd chip\t" : " UNK chip\t");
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
