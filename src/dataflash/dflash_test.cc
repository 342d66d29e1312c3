/*
 * Pins the exact console text of the full printout and the compare, and the byte-level effect of
 * merging, serial number keeping, time stamping, verifying and serial number checking, on both
 * variants. TestImage builds a zero-filled image of one variant and writes fields at that
 * variant's offsets, so one test body can run against M054 and M487. A global environment sets the
 * time zone to UTC so printed times match on any machine. ConsoleCapture collects what each call
 * prints.
 */
#include "dataflash/dflash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "dataflash/layout.h"
#include "platform/bytes.h"
#include "platform/settings.h"
#include "support/console_capture.h"

namespace kvx {
namespace {

using dflash::kM054;
using dflash::kM487;
using dflash::Variant;
using testing::ConsoleCapture;

// Local time must not depend on the machine running the tests.
class UtcZone : public ::testing::Environment {
 public:
  // Runs before any test, so printed local times, such as time 0 giving the epoch, read as UTC.
  void SetUp() override { ASSERT_TRUE(platform_set_setting("TZ", "UTC")); }
};
// gtest takes ownership of the environment; the namespace-scope constant registers it during
// static initialization.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcZone);

// Packs a port entry word with type from bit 14, speed from bit 8, level from bit 5 and port in
// the low bits. Example: (3, 3, 1, 5) gives 0xC000 + 0x300 + 0x20 + 5 = 0xC325.
uint16_t port_entry(unsigned type, unsigned speed, unsigned level, unsigned port) {
  return static_cast<uint16_t>(type << 14 | speed << 8 | level << 5 | port);
}

// Writes fields of one variant's image by name, the way a reader of the layout expects them.
struct TestImage {
  // Starts zero-filled at the variant's image size, so every field left unwritten reads as zero.
  explicit TestImage(const Variant& v) : variant(v), bytes(v.image_size, 0) {}

  std::span<uint8_t> config() {
    return std::span<uint8_t>(bytes).subspan(variant.config_offset, variant.config_size);
  }
  std::span<uint8_t> fw() {
    return std::span<uint8_t>(bytes).subspan(variant.fw_info_offset, dflash::kFwInfoSize);
  }
  const dflash::ConfigFields& f() const { return *variant.fields; }
  // Derives the chip code from the image size: 0 for the M054 size and 1 for any other.
  uint8_t chip() const { return variant.image_size == dflash::kM054ImageSize ? 0 : 1; }
  // Copies the text with no terminator and no width check, so a longer text runs into the bytes
  // that follow.
  void text(size_t offset, const std::string& s) {
    std::memcpy(config().data() + offset, s.data(), s.size());
  }
  void u8(size_t offset, uint8_t v) { config()[offset] = v; }
  // A failed store fails the test through ASSERT_TRUE and returns only from this helper.
  void u16(size_t offset, uint16_t v) { ASSERT_TRUE(store_le16(config(), offset, v)); }
  void u32(size_t offset, uint32_t v) { ASSERT_TRUE(store_le32(config(), offset, v)); }
  void time(int64_t t) {
    ASSERT_TRUE(store_le64(config(), f().update_time, static_cast<uint64_t>(t)));
  }
  // Fills the firmware information block with the vendor tag, the boot byte, info version 1, the
  // three version bytes, the length and the check sum.
  void firmware(uint8_t boot, uint8_t hi, uint8_t mi, uint8_t lo, uint32_t length, uint32_t sum) {
    ASSERT_TRUE(store_le16(fw(), dflash::fw::kVendorTag, dflash::kVendorTag));
    fw()[dflash::fw::kLdRomBoot] = boot;
    fw()[dflash::fw::kInfoVer] = 1;
    fw()[dflash::fw::kFwVerHi] = hi;
    fw()[dflash::fw::kFwVerMi] = mi;
    fw()[dflash::fw::kFwVerLo] = lo;
    ASSERT_TRUE(store_le32(fw(), dflash::fw::kFwLength, length));
    ASSERT_TRUE(store_le32(fw(), dflash::fw::kFwCheckSum, sum));
  }

  // Held by reference, so a TestImage must not outlive its variant.
  const Variant& variant;
  std::vector<uint8_t> bytes;
};

// Pads with zero bytes to a field's width, matching printers that write whole fixed-width fields.
std::string padded(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, '\0');
  return s;
}

// 'a'+'b'+'c' is 294, which is 0x0126. 257 times 0xFF is 65535, and one more byte wraps the sum to
// 254, which is 0x00FE. The format version is pinned in this test as well.
TEST(ByteSum16, WrapsModulo65536) {
  const std::vector<uint8_t> ff(258, 0xFF);
  const std::span<const uint8_t> all(ff);
  EXPECT_EQ(byte_sum16(std::vector<uint8_t>{'a', 'b', 'c'}), 0x0126);
  EXPECT_EQ(byte_sum16(all.first(257)), 0xFFFF);
  EXPECT_EQ(byte_sum16(all.first(258)), 0x00FE);
  EXPECT_EQ(byte_sum16({}), 0);
  EXPECT_EQ(dflash_format_version(), 15);
}

// An M054 image with OEM data, every kind of port entry and a full firmware block.
TestImage full_m054() {
  // With a nonzero value in each field, a read at the wrong offset changes the expected text.
  TestImage img(kM054);
  const auto& f = img.f();
  img.time(1700000000);
  img.u16(f.did, 0x512);
  img.u16(f.vid, 0x1F3D);
  img.text(f.msg, "Hello");
  img.text(f.sn, "KVX0000000001");
  img.u8(f.pcb_ver_hi, 1);
  img.u8(f.pcb_ver_lo, 2);
  img.u8(f.rev_id, 0xA);
  img.u8(f.fan_count, 3);
  img.u8(f.fan_default_cnt, 2);
  img.u8(f.beeper_protocol, 1);
  img.u8(f.extpwr_exist, 1);
  img.u32(f.chip_id, 0x8086A0C4);
  img.u8(f.sensor, 2);
  img.u8(f.sensor_addr, 0x4C);
  img.u8(f.sensor_cnt, 2);
  img.u8(f.oem_ver, 2);
  img.u8(f.oem_platform, 8);
  img.text(f.oem_data, "ABCDEFGHIJKLMNOPZZ");  // fills its 16 bytes and spills into the next
  img.text(f.product_name, "KVX-SIM512");
  // 0x37 sets bits 0, 1, 2, 4 and 5, so every capability row shows Yes except Firmware Interrupt,
  // and both the OEM and port sections appear.
  img.u8(f.capability, 0x37);
  // Mode 0, NVMe count field 0, SAS count field 15.
  img.u16(f.port_config, dflash::kPortNvmeOn | dflash::kPortSasOn | 0x0F);
  // In order: an NVMe entry, an empty entry, an NVMe entry whose speed 6 and level 0 both print
  // UNK, SAS, SATA, a type 0 entry with speed 3 that prints only its separator, a second NVMe
  // entry, and a type 0 speed 0 entry with a port number that is skipped.
  const uint16_t entries[] = {
      port_entry(3, 3, 1, 5), port_entry(0, 0, 0, 0), port_entry(3, 6, 0, 31),
      port_entry(2, 4, 2, 7), port_entry(1, 1, 1, 0), port_entry(0, 3, 0, 0),
      port_entry(3, 2, 2, 1), port_entry(0, 0, 0, 5),
  };
  for (size_t i = 0; i < std::size(entries); ++i) img.u16(f.port_entries + 2 * i, entries[i]);
  // Bits 0 and 7, which are the RAID0 and JBOD rows.
  img.u16(f.raid_mask, 0x81);
  // Boot byte 2 prints the jump to APROM on M054; the M487 test gets keep LDROM from the same
  // byte.
  img.firmware(2, 1, 4, 6, 10804, 0x29F2);
  return img;
}

TEST(PrintConfig, M054WithOemAndEveryPortKind_ExactText) {
  TestImage img = full_m054();
  ConsoleCapture capture;
  dflash_print_config(capture, img.bytes, "df.bin", 0);
  // The PCB line prints hexadecimal parts, so revision 0xA shows as a. MSG and product name print
  // all their bytes, OEM info stops at 16 bytes, and the time text assumes UTC.
  const std::string expected =
      "\n"
      "------------------------------ Configurations of df.bin --------------------\n"
      "dev update time:\t\t Tue Nov 14 22:13:20 2023\n"
      "       DeviceID:\t\t 512\n"
      "       VendorID:\t\t 1f3d\n"
      "            MSG:\t\t " +
      padded("Hello", 32) +
      " \n"
      "             SN:\t\t KVX0000000001 \n"
      "            PCB:\t\t 1.2.a\n"
      "            Fan:\t\t 3 (Count) / 2 (Default) \n"
      "Beeper Protocol:\t\t 1 \n"
      "       ExtPower:\t\t 1 \n"
      "           Chip:\t\t 8086a0c4 \n"
      "         Sensor:\t\t 2 \n"
      "    Sensor Addr:\t\t 4c \n"
      "   Sensor Count:\t\t 2 \n"
      "    OEM version:\t\t 2\n"
      "   OEM platform:\t\t 8\n"
      "       OEM info:\t\t ABCDEFGHIJKLMNOP\n"
      "   Product Name:\t\t " +
      padded("KVX-SIM512", 16) +
      " \n "
      "   --------- Device Capability List -------------\n"
      "      Fan Control: \t Yes \n"
      "      Fw Updating: \t Yes \n"
      "    Hardware Info: \t Yes \n"
      "Firmware Interrupt: \t  No \n"
      "       OEM Support: \t Yes \n"
      " Port Info Support: \t Yes \n"
      "\n"
      " port information: UnKnow NVMe/SAS exist  NVMe(01)  SAS/SATA(16)\n"
      "--------------------- port[00]---------------------\n"
      " NVMe:  8  Gb/s\t L1 Switch\t port 05\n"
      "--------------------- port[02]---------------------\n"
      " NVMe:  UNK\t UNK Switch\t port 31\n"
      "--------------------- port[03]---------------------\n"
      " SAS :  12 Gb/s\t 2nd chip\t phy  07\n"
      "--------------------- port[04]---------------------\n"
      " SATA:  1.5Gb/s\t 1st chip\t phy  00\n"
      "--------------------- port[05]---------------------\n"
      "--------------------- port[06]---------------------\n"
      " NVMe:  5  Gb/s\t L2 Switch\t port 01\n"
      "\n"
      "  RAID0: \t   Yes  \n"
      "  RAID1: \t    No  \n"
      " RAID10: \t    No  \n"
      "  RAID5: \t    No  \n"
      " RAID50: \t    No  \n"
      "  RAID6: \t    No  \n"
      " RAID60: \t    No  \n"
      "   JBOD: \t   Yes  \n"
      "   \n--------- Firmware information -------------\n"
      "ld rom boot       : \tif firmware OK,jump to APROM running\n"
      "info version      : \t01\n"
      "fw version hi     : \t01\n"
      "fw version mi     : \t04\n"
      "fw version lo     : \t06\n"
      "fw length         : \t00010804\n"
      "fw check sum      : \t000029f2\n"
      "----------------------- The End Configurations of df.bin  -----------------\n";
  EXPECT_EQ(capture.take_out(), expected);
}

// M487 fields sit elsewhere; bit 0 alone decides the boot flag; OEM and port sections are off.
TEST(PrintConfig, M487AtItsOwnPositions_ExactText) {
  TestImage img(kM487);
  const auto& f = img.f();
  // The largest time cannot be converted, so the time line reads unknown.
  img.time(std::numeric_limits<int64_t>::max());
  img.u16(f.did, 0x1234);
  img.u16(f.vid, 0x1F3D);
  img.text(f.sn, "KVX0000000002");
  img.u8(f.pcb_ver_hi, 3);
  img.u8(f.oem_ver, 9);  // not shown: OEM bit clear
  img.u16(f.port_config, 2u << dflash::kPortModeShift);
  img.u16(f.port_entries, port_entry(3, 1, 1, 1));  // not shown: port bit clear
  img.u8(f.capability, dflash::kCapFanCtl);
  // A product name that fills exactly its 16 bytes prints without zero padding.
  img.text(f.product_name, "KVX-SIM487ABCDEF");
  img.firmware(2, 0, 0, 1, 0, 0);
  ConsoleCapture capture;
  dflash_print_config(capture, img.bytes, "m4.bin", 1);
  const std::string expected =
      "\n"
      "------------------------------ Configurations of m4.bin --------------------\n"
      "dev update time:\t\t unknown\n"
      "       DeviceID:\t\t 1234\n"
      "       VendorID:\t\t 1f3d\n"
      "            MSG:\t\t " +
      std::string(32, '\0') +
      " \n"
      "             SN:\t\t KVX0000000002 \n"
      "            PCB:\t\t 3.0.0\n"
      "            Fan:\t\t 0 (Count) / 0 (Default) \n"
      "Beeper Protocol:\t\t 0 \n"
      "       ExtPower:\t\t 0 \n"
      "           Chip:\t\t 0 \n"
      "         Sensor:\t\t 0 \n"
      "    Sensor Addr:\t\t 0 \n"
      "   Sensor Count:\t\t 0 \n"
      "   Product Name:\t\t KVX-SIM487ABCDEF \n "
      "   --------- Device Capability List -------------\n"
      "      Fan Control: \t Yes \n"
      "      Fw Updating: \t  No \n"
      "    Hardware Info: \t  No \n"
      "Firmware Interrupt: \t  No \n"
      "       OEM Support: \t  No \n"
      " Port Info Support: \t  No \n"
      "\n"
      "\n"
      "  RAID0: \t    No  \n"
      "  RAID1: \t    No  \n"
      " RAID10: \t    No  \n"
      "  RAID5: \t    No  \n"
      " RAID50: \t    No  \n"
      "  RAID6: \t    No  \n"
      " RAID60: \t    No  \n"
      "   JBOD: \t    No  \n"
      "   \n--------- Firmware information -------------\n"
      "ld rom boot       : \tkeep LDROM running\n"
      "info version      : \t01\n"
      "fw version hi     : \t00\n"
      "fw version mi     : \t00\n"
      "fw version lo     : \t01\n"
      "fw length         : \t00000000\n"
      "fw check sum      : \t00000000\n"
      "----------------------- The End Configurations of m4.bin  -----------------\n";
  EXPECT_EQ(capture.take_out(), expected);
}

TEST(PrintConfig, PortModeTexts) {
  struct Case {
    unsigned mode;
    const char* text;
  };
  // Modes 1, 2 and 3 give the separate, coexisting and unknown texts; only the port bit is set in
  // the capability.
  for (const Case& c : {Case{1, "NVMe/SAS NOT coexist\n"}, Case{2, "NVMe+SAS  \n"},
                        Case{3, "UnKnow NVMe/SAS exist\n"}}) {
    TestImage img(kM054);
    img.u8(img.f().capability, dflash::kCapPortInfo);
    img.u16(img.f().port_config, static_cast<uint16_t>(c.mode << dflash::kPortModeShift));
    ConsoleCapture capture;
    dflash_print_config(capture, img.bytes, "x", 0);
    EXPECT_NE(capture.take_out().find(std::string(" port information: ") + c.text),
              std::string::npos)
        << c.mode;
  }
}

TEST(Compare, DeviceSnOnBothSidesAndRaidRowQuirks_ExactText) {
  TestImage a(kM054), b(kM054);
  const auto& f = a.f();
  a.firmware(0, 1, 2, 3, 0, 0);
  b.firmware(0, 1, 4, 6, 0, 0);
  a.u16(f.did, 0x512);
  b.u16(f.did, 0x513);
  a.u16(f.vid, 0x1F3D);
  b.u16(f.vid, 0x1F3D);
  a.text(f.msg, "old msg");
  b.text(f.msg, "new msg");
  a.text(f.sn, "KVX0000000001");
  // Never printed, because the compare shows the device serial number on both sides.
  b.text(f.sn, "ZZZ");
  a.u8(f.pcb_ver_hi, 1);
  a.u8(f.pcb_ver_lo, 2);
  // The compare prints this in decimal, as 10.
  a.u8(f.rev_id, 10);
  b.u8(f.pcb_ver_hi, 2);
  b.u8(f.rev_id, 1);
  a.u8(f.capability, dflash::kCapPortInfo);
  // The old side has only the port bit and the new side only the OEM bit, so the OEM lines appear
  // and Port info goes from Yes to No.
  b.u8(f.capability, dflash::kCapOem);
  a.u8(f.oem_ver, 1);
  a.u8(f.oem_platform, 4);
  a.text(f.oem_data, "old");
  b.u8(f.oem_ver, 2);
  b.u8(f.oem_platform, 8);
  b.text(f.oem_data, "ABCDEFGHIJKLMNOPZZ");
  a.text(f.product_name, "OLD");
  b.text(f.product_name, "KVX-SIM512");
  // 0x11 marks RAID0 and RAID50 on the old side; 0x02 marks RAID1 on the new side.
  a.u16(f.raid_mask, 0x11);
  b.u16(f.raid_mask, 0x02);

  ConsoleCapture capture;
  dflash_compare(capture, a.bytes, b.bytes, 0);
  // The row after RAID0 begins with a space, and the RAID50 row ends in " No " with a trailing
  // space, exactly as the compare prints them.
  const std::string expected =
      "\n"
      "------------------------ Configurations Compare [M054]--------------------\n"
      "fw version:\t01.02.03\t\t\t====> 01.04.06\n"
      "  DeviceID:\t0512\t\t\t\t====> 0513\n"
      "  VendorID:\t1f3d\t\t\t\t====> 1f3d\n"
      "       MSG:\t" +
      padded("old msg", 32) + "====> " + padded("new msg", 32) +
      "\n"
      "        SN:\tKVX0000000001\t\t\t====> KVX0000000001\n"
      "       PCB:\t01.02.10\t\t\t====> 02.00.01\n"
      "   OEM ver:\t0001\t\t\t\t====> 0002\n"
      "OEM platfm:\t0004\t\t\t\t====> 0008\n"
      "  OEM info:\told\t\t\t\t====> ABCDEFGHIJKLMNOP\n"
      " Port info:\tYes\t\t\t\t====> No\n"
      "ProductName:\t" +
      padded("OLD", 16) + "\t\t\t====> " + padded("KVX-SIM512", 16) +
      "\n"
      "\n"
      "     RAID0: \tYes\t\t\t\t====> No\n "
      "    RAID1: \tNo \t\t\t\t====> Yes\n"
      "    RAID10: \tNo \t\t\t\t====> No\n"
      "     RAID5: \tNo \t\t\t\t====> No\n"
      "    RAID50: \tYes\t\t\t\t====> No \n"
      "     RAID6: \tNo \t\t\t\t====> No\n"
      "    RAID60: \tNo \t\t\t\t====> No\n"
      "      JBOD: \tNo \t\t\t\t====> No\n"
      "------------------- The End Configurations Compare [M054] -----------------\n";
  EXPECT_EQ(capture.take_out(), expected);
}

TEST(Compare, M487ReadsItsOwnPositionsAndHidesOemWhenNewHasNone) {
  TestImage a(kM487), b(kM487);
  a.u16(a.f().did, 0x0487);
  b.u16(b.f().did, 0x0488);
  // Only the device carries the OEM bit, and the new image's clear bit hides every OEM line.
  a.u8(a.f().capability, dflash::kCapOem);
  b.u16(b.f().raid_mask, 0x01);
  ConsoleCapture capture;
  dflash_compare(capture, a.bytes, b.bytes, 1);
  const std::string out = capture.take_out();
  // rfind from position 0 checks that the output begins with this heading.
  EXPECT_EQ(out.rfind("\n------------------------ Configurations Compare [M487]", 0), 0u);
  EXPECT_NE(out.find("  DeviceID:\t0487\t\t\t\t====> 0488\n"), std::string::npos);
  // The RAID0 row ends with a newline followed by a space.
  EXPECT_NE(out.find("     RAID0: \tNo \t\t\t\t====> Yes\n "), std::string::npos);
  EXPECT_EQ(out.find("OEM"), std::string::npos);
  EXPECT_NE(out.find("The End Configurations Compare [M487] -----------------\n"),
            std::string::npos);
}

// Byte i is i*7 + seed modulo 256, so patterns with seeds 1 and 2 differ at every position, which
// shows which image each merged byte came from.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

TEST(Merge, TakesOnlyTheConfigurationPageFromTheNewImage) {
  for (const Variant* v : {&kM054, &kM487}) {
    const uint8_t chip = v == &kM054 ? 0 : 1;
    const auto device = pattern(v->image_size, 1);
    const auto fresh = pattern(v->image_size, 2);
    auto merged = fresh;
    // Scratch starts filled with 0xEE, and its starting content must not reach the result.
    std::vector<uint8_t> scratch(v->image_size, 0xEE);
    dflash_merge_config_page(merged, device, scratch, chip);
    for (size_t i = 0; i < v->image_size; ++i) {
      // Bytes inside the configuration page must come from the new image, and all others from the
      // device image.
      const bool in_page = i >= v->page_offset && i < v->page_offset + v->page_size;
      ASSERT_EQ(merged[i], in_page ? fresh[i] : device[i]) << v->tag << " byte " << i;
    }
  }
}

TEST(KeepSn, CopiesOnlyTheSerialNumber) {
  for (const Variant* v : {&kM054, &kM487}) {
    const uint8_t chip = v == &kM054 ? 0 : 1;
    TestImage source(*v), destination(*v);
    source.bytes = pattern(v->image_size, 3);
    source.text(source.f().sn, "KVX0000000009");
    destination.bytes = pattern(v->image_size, 4);
    // Only the 13 serial number bytes, at the configuration offset plus the field offset, may
    // change in the destination.
    auto expected = destination.bytes;
    const size_t at = v->config_offset + v->fields->sn;
    std::memcpy(expected.data() + at, "KVX0000000009", 13);
    dflash_keep_sn(source.bytes, destination.bytes, chip);
    EXPECT_EQ(destination.bytes, expected) << v->tag;
  }
}

TEST(Stamp, WritesTheCurrentTimeIntoTheUpdateTimeField) {
  for (const Variant* v : {&kM054, &kM487}) {
    const uint8_t chip = v == &kM054 ? 0 : 1;
    std::vector<uint8_t> image(v->image_size, 0);
    // The stamp must fall between clock readings taken before and after the call, and no byte
    // outside its 8 may change.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    dflash_stamp_update_time(image, chip);
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    const size_t at = v->config_offset + v->fields->update_time;
    const auto stamped = static_cast<int64_t>(load_le64(image, at));
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    for (size_t i = 0; i < image.size(); ++i) {
      if (i < at || i >= at + 8) {
        ASSERT_EQ(image[i], 0) << v->tag << " byte " << i;
      }
    }
  }
}

TEST(Verify, WarnsAboutDataAndSerialNumberSeparately) {
  struct Case {
    const char* what;
    size_t changed;  // offset of the changed byte from the image start, or npos
    std::string warnings;
  };
  for (const Variant* v : {&kM054, &kM487}) {
    const uint8_t chip = v == &kM054 ? 0 : 1;
    const size_t sn = v->config_offset + v->fields->sn;
    // The change at sn + 12 hits the last of the 13 serial number bytes, which also lies inside
    // the image, so both warnings appear with the data warning first.
    const Case cases[] = {
        {"identical", std::string::npos, ""},
        {"last byte", v->image_size - 1, "warning: data flash data not matched\n"},
        {"serial number", sn + 12,
         "warning: data flash data not matched\nwarning: SN have been modified\n"},
    };
    for (const Case& c : cases) {
      const auto written = pattern(v->image_size, 5);
      auto read_back = written;
      // XOR with 0x40 always changes the byte.
      if (c.changed != std::string::npos) read_back[c.changed] ^= 0x40;
      ConsoleCapture capture;
      dflash_verify(capture, written, read_back, chip);
      EXPECT_EQ(capture.take_out(), c.warnings) << v->tag << " " << c.what;
    }
  }
}

TEST(PrintOem, NamesOnlySingleKnownPlatforms) {
  struct Case {
    uint8_t platform;
    const char* name;
  };
  // Codes that name one platform print its name, 0 prints UnKnown, and 12 (two platform bits) and
  // 32 print nothing.
  const Case cases[] = {{1, " LoongArch"},  {2, " ShenWei"}, {4, " ARM"}, {8, " X86"},
                        {16, " LoongMIPS"}, {0, " UnKnown"}, {12, ""},    {32, ""}};
  for (const Case& c : cases) {
    TestImage img(kM487);
    img.u8(img.f().capability, dflash::kCapOem);
    img.u8(img.f().oem_ver, 0x1A);
    img.u8(img.f().oem_platform, c.platform);
    // 19 characters, of which only the field's 16 are printed.
    img.text(img.f().oem_data, "ABCDEFGHIJKLMNOPQRS");
    ConsoleCapture capture;
    dflash_print_oem(capture, img.bytes, 1);
    EXPECT_EQ(capture.take_out(), std::string("    OEM version:\t\t 1a\n   OEM platform:\t\t") +
                                      c.name + "\n       OEM info:\t\t ABCDEFGHIJKLMNOP\n")
        << int{c.platform};
  }
  // With the OEM bit clear nothing prints, even though a platform is set.
  TestImage off(kM054);
  off.u8(off.f().oem_platform, 8);
  ConsoleCapture capture;
  dflash_print_oem(capture, off.bytes, 0);
  EXPECT_EQ(capture.take_out(), "");
}

TEST(PrintUpdateTime, PrintsLocalTimeOrNothing) {
  TestImage img(kM054);
  // Time 0 prints the epoch in UTC, and the text ends with its own newline.
  img.time(0);
  ConsoleCapture capture;
  dflash_print_update_time(capture, img.bytes, 0);
  EXPECT_EQ(capture.take_out(), "dev update time:\t\t Thu Jan  1 00:00:00 1970\n");
  // The smallest int64 cannot be converted, so nothing prints.
  img.time(std::numeric_limits<int64_t>::min());
  dflash_print_update_time(capture, img.bytes, 0);
  EXPECT_EQ(capture.take_out(), "");
}

TEST(CheckSnChars, AcceptsOnlyThirteenPrintableNonBlankCharacters) {
  struct Case {
    std::string sn;
    int result;
  };
  // The bounds 33 and 126 pass. A space, an embedded zero kept by the explicit length of 13, a
  // 3-character serial number whose remaining bytes stay zero, 0x7F and 0x80 each fail.
  const Case cases[] = {
      {"!!!!!!!!!!!!!", 0},
      {"~~~~~~~~~~~~~", 0},
      {"KVX0000000001", 0},
      {"KVX 000000001", 1},
      {std::string("KVX00000\0"
                   "0001",
                   13),
       1},
      {"KVX", 1},
      {"KVX000000000\x7f", 1},
      {"KVX000000000\x80", 1},
  };
  for (const Variant* v : {&kM054, &kM487}) {
    for (const Case& c : cases) {
      TestImage img(*v);
      img.text(img.f().sn, c.sn);
      ConsoleCapture capture;
      // Runs for both variants, with the chip code derived from the image size.
      EXPECT_EQ(dflash_check_sn_chars(capture, img.bytes, img.chip()), c.result) << c.sn;
      EXPECT_EQ(capture.take_out(), c.result ? "warning: data flash invalid SN char\n" : "");
    }
  }
}

}  // namespace
}  // namespace kvx
