/*
 * Drives the data flash generator through df_gen as a command line would, inside a temporary
 * directory that each DfGen test makes current. The tests check the bytes of the written image,
 * the stdout and stderr text, and which files are left behind. The fixture's run builds argv,
 * shown reproduces the absolute names the generator prints, and image reads a result back.
 * kSmallCfg is the shared configuration that individual cases prepend lines to. The AdapterCfg
 * test calls adapter_cfg_find directly on hand-made records.
 */
#include "dataflash/gen/df_gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataflash/layout.h"
#include "dataflash/sample_board_test.h"
#include "platform/bytes.h"
#include "platform/current_dir.h"
#include "support/console_capture.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::ConsoleCapture;
using testing::file_exists;
using testing::read_file;
using testing::sample_path;
using testing::TempDir;
using testing::write_file;

// Every df_gen call prints this first, so each expected stdout starts with it.
constexpr const char* kBanner =
    "\n\n"
    "+-------------------------------------------------------------------------------------------+"
    "\n"
    "|                    Stellamar Data Flash Generation For M054 and M487 (v1.1.1)             "
    "|\n"
    "+-------------------------------------------------------------------------------------------+"
    "\n";

// A verbatim copy of the usage text, compared byte for byte.
constexpr const char* kUsage =
    "This utitly (v1.1.3) will generate data flash file based on APROM file (support both M054 and "
    "M487).\n\nParameters:\n\t-i bin file     APROM bin file relative path\n\t-o bin file     "
    "DataFlash bin file relative path\n\t-v HHMMLL       firmware version \n\t-f cfg file     "
    "Adapter Configuration File \n\t-d device       MCU  m0: M054(default)  m4: m487 "
    "\nExamples:\n\tGenerate DataFlash.bin based on ZDQ7xxx.bin and indicates the firmware version "
    "1.0.0\n\t#./df_gen -i ZDQ7xxx.bin -o dataflash.bin -v 010000\n";

// Every required key, plus a few optional ones, with values that show each conversion.
constexpr const char* kSmallCfg =
    "# test board\n"
    "did:abc\nvid:1f3d\npcb_ver_hi:10\npcb_ver_lo:2\nrev_id:1b\nfan_count:4\n"
    "fan_default_cnt:3\nbeeper_protocol:10\nchip_id:dead\nextpwr_exist:0\nsensor:a\n"
    "sensor_addr:4c\nsensor_cnt:3\n"
    "\n"
    "FanCtl:0\nFWUpdating:2\nHWInfo:1\nFW2Host:1\nOEM:1\nRAID:90\n"
    "OEMPlatform:0a\nOEMVer:3\nOEMData:ACME\nProductName:KVX-TEST\n"
    "PORT_MODE:1\nNVMeDiskOn:1\nNVMeDiskCnt:f\nSASDiskOn:0\nSASDiskCnt:7\n"
    "PORT_CHN0_TY:3\nPORT_CHN0_SP:3\nPORT_CHN0_SW:0\nPORT_CHN0_PO:2\n"
    "PORT_CHN1_TY:3\nPORT_CHN1_SP:9\nPORT_CHN1_SW:1\nPORT_CHN1_PO:1f\n"
    "PORT_CHN2_TY:3\nPORT_CHN2_SP:1\nPORT_CHN2_SW:5\n"
    "PORT_CHN3_TY:2\nPORT_CHN3_SP:5\nPORT_CHN3_SW:1\nPORT_CHN3_PO:3\n"
    "PORT_CHN5_TY:1\nPORT_CHN5_SP:2\nPORT_CHN5_SW:0\nPORT_CHN5_PO:0\n"
    "PORT_CHN7_TY:0\nPORT_CHN7_SP:3\nPORT_CHN7_SW:7\nPORT_CHN7_PO:4\n"
    "PORT_CHN9_PO:5\n"
    "MSG:hello world\nSN: ABC\n";

// Fixed-width text fields are echoed with their zero padding, so expected strings are padded with
// NUL bytes to the field width. For example padded("hello world", 32) is eleven characters then 21
// zeros.
std::string padded(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, '\0');
  return s;
}

// Runs the generator in a fresh directory that is the current one for the test's length.
class DfGen : public ::testing::Test {
 protected:
  // Switching into the temporary directory makes relative names such as fw.bin resolve there.
  // TearDown restores the saved directory so later tests are not affected.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // A program name is added as argv[0] and argv ends with a null pointer; the pointers point into
  // args, which lives until the call returns. argc counts only the strings, so run({"-i",
  // "fw.bin"}) passes argc 3.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "df_gen");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return df_gen(console_, static_cast<int>(args.size()), argv.data());
  }

  // A name in the current directory as the generator shows it: joined by the platform's separator.
  std::string shown(const std::string& name) const { return dir_.path() + kPathSeparator + name; }

  // Reads a file in the temporary directory back as bytes.
  std::vector<uint8_t> image(const std::string& name) {
    const std::string bytes = read_file(dir_.file(name));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  TempDir dir_;
  std::filesystem::path saved_;
  ConsoleCapture console_;
};

TEST_F(DfGen, SampleConfiguration_RoundTripsForBothVariants) {
  struct Case {
    const char* device;
    uint8_t chip;
  };
  // "m487" selects the same variant as "m4", since only the first two characters are compared.
  for (const Case& c : {Case{"m0", 0}, Case{"m487", 1}}) {
    ASSERT_EQ(run({"-i", sample_path("aprom.bin"), "-o", "out.bin", "-v", "010406", "-f",
                   sample_path("adapter.cfg"), "-d", c.device}),
              0)
        << console_.take_out();
    // The sample image must match byte for byte for each variant.
    EXPECT_EQ(image("out.bin"),
              testing::expected_sample_image(c.chip, testing::SampleSource::kAdapterCfg))
        << c.device;
    const std::string out = console_.take_out();
    EXPECT_NE(out.find(std::string(dflash::variant(c.chip).tag) +
                       " df_gen: generate data flash file... OK\n"),
              std::string::npos);
  }
}

TEST_F(DfGen, EchoOfASmallConfiguration_ExactText) {
  write_file(dir_.file("board.cfg"), kSmallCfg);
  // Three APROM bytes are enough here; the echo does not depend on them.
  write_file(dir_.file("fw.bin"), std::string("abc"));
  ASSERT_EQ(run({"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"}), 0);
  // The echo follows the conversions. beeper_protocol:10 is hex and shows as 16, while
  // pcb_ver_hi:10 is decimal and shows as 10. MSG, SN and ProductName appear with their zero
  // padding, and SN keeps its leading space.
  const std::string expected =
      std::string(kBanner) + "Reading configuration file : " + shown("board.cfg") +
      " \n"
      "\n"
      "----------------------------------- Configurations  -----------------------------------\n"
      "       DeviceID:\t\t abc\n"
      "       VendorID:\t\t 1f3d\n"
      "            PCB:\t\t 10.2.1b\n"
      "            Fan:\t\t 4 (Count) / 3 (Default) \n"
      "Beeper Protocol:\t\t 16 \n"
      "       ExtPower:\t\t 0 \n"
      "           Chip:\t\t dead \n"
      "         Sensor:\t\t a \n"
      "    Sensor Addr:\t\t 4c \n"
      "   Sensor Count:\t\t 3 \n"
      "            MSG:\t\t " +
      padded("hello world", 32) + " \n " + "            SN:\t\t " + padded(" ABC", 13) + " \n " +
      "  Product Name:\t\t " + padded("KVX-TEST", 16) +
      " \n "
      "   --------- Device Capability List -------------\n"
      "      Fan Control: \t  No \n"
      "      Fw Updating: \t Yes \n"
      "    Hardware Info: \t Yes \n"
      "Firmware Interrupt: \t Yes \n"
      "       OEM Support: \t Yes \n"
      " Port Info Support: \t  No \n"
      "\n"
      "         LoongArch: \t  No  \n"
      "               ARM: \t  No  \n"
      "           ShenWei: \t Yes  \n"
      "               X86: \t Yes  \n"
      "         LoongMIPS: \t  No  \n"
      "\n"
      "  port information: NVMe/SAS NOT coexist  NVMe(16)\n"
      "------------------------------------------------------------------------\n"
      "        channel[00]: \tNVMe\t 8  Gb/s\t L1 Switch\t port 02\n"
      "        channel[01]: \tNVMe\t UNK\t L2 Switch\t port 31\n"
      "        channel[02]: \tNVMe\t 2.5Gb/s\t UNK Switch\t port 00\n"
      "        channel[03]: \tSAS\t 24 Gb/s\t 2nd chip\t phy  03\n"
      "        channel[05]: \tSATA\t 3  Gb/s\t 1st chip\t phy  00\n"
      "        channel[07]: \tSATA\t 6  Gb/s\t UNK chip\t phy  04\n"
      "\n"
      "  RAID0: \t    No  \n"
      "  RAID1: \t    No  \n"
      " RAID10: \t    No  \n"
      "  RAID5: \t    No  \n"
      " RAID50: \t   Yes  \n"
      "  RAID6: \t    No  \n"
      " RAID60: \t    No  \n"
      "   JBOD: \t   Yes  \n"
      "\n"
      "============================ The End Of Configurations  "
      "===============================\n"
      "\n\n"
      "M054 df_gen: generate data flash file... OK\n";
  EXPECT_EQ(console_.take_out(), expected);

  // The block behind the echo: SASDiskCnt is not read while SASDiskOn is 0.
  const auto img = image("df.bin");
  // This is the configuration block of the default variant, the region adapter_cfg_apply filled.
  const auto c =
      std::span<const uint8_t>(img).subspan(dflash::kM054ConfigOffset, dflash::kM054ConfigSize);
  const auto& f = dflash::kM054Fields;
  // PORT_MODE:1, NVMeDiskOn:1 and NVMeDiskCnt:f give these three parts. SASDiskOn:0 keeps both the
  // SAS flag and SASDiskCnt:7 out.
  EXPECT_EQ(load_le16(c, f.port_config), 1u << 10 | 1u << 9 | 0xFu << 4);
  // FanCtl:0 leaves bit 0 clear, while FWUpdating:2, HWInfo:1, FW2Host:1 and OEM:1 set bits 1 to
  // 4. PORT_INFO is absent.
  EXPECT_EQ(c[f.capability], 0x1E);
  // info_ver is absent, so its default 0 is stored.
  EXPECT_EQ(load_le16(c, f.info_ver), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[f.sn]), 13), padded(" ABC", 13));
}

TEST_F(DfGen, VersionAndDeviceOptions) {
  struct Case {
    std::vector<std::string> extra;
    size_t size;
    uint8_t hi, mi, lo;
  };
  // "010406" and "0x10406" are both read in base 16 and give 1.4.6. Image sizes 4096 and 12288
  // tell the variants apart. "M4" stays on the default variant because the device match is
  // case-sensitive.
  const Case cases[] = {
      {{"-v", "010406"}, 4096, 1, 4, 6},
      {{"-v", "0x10406"}, 4096, 1, 4, 6},
      {{"-d", "m0"}, 4096, 0, 0, 0},
      {{"-d", "m4"}, 12288, 0, 0, 0},
      {{"-d", "m487"}, 12288, 0, 0, 0},
      {{"-d", "M4"}, 4096, 0, 0, 0},
      {{"-v", "020000", "-d", "m4"}, 12288, 2, 0, 0},
  };
  write_file(dir_.file("fw.bin"), std::string("\x01\x02\xff", 3));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "fw.bin", "-o", "df.bin"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // extra[1] is present in every case and labels a failing one.
    ASSERT_EQ(run(args), 0) << c.extra[1];
    const auto img = image("df.bin");
    ASSERT_EQ(img.size(), c.size) << c.extra[1];
    // The firmware-information block sits at a different offset in each variant.
    const size_t fw_at = c.size == 4096 ? dflash::kM054FwInfoOffset : dflash::kM487FwInfoOffset;
    const auto fw = std::span<const uint8_t>(img).subspan(fw_at, dflash::kFwInfoSize);
    EXPECT_EQ(fw[dflash::fw::kFwVerHi], c.hi) << c.extra[1];
    EXPECT_EQ(fw[dflash::fw::kFwVerMi], c.mi) << c.extra[1];
    EXPECT_EQ(fw[dflash::fw::kFwVerLo], c.lo) << c.extra[1];
    // Without -f the image is the firmware information block and zeros.
    std::vector<uint8_t> expected(c.size, 0);
    std::copy(fw.begin(), fw.end(), expected.begin() + static_cast<long>(fw_at));
    EXPECT_EQ(img, expected);
    EXPECT_EQ(load_le16(fw, dflash::fw::kVendorTag), dflash::kVendorTag);
    EXPECT_EQ(fw[dflash::fw::kInfoVer], 1);
    // fw.bin holds 01 02 FF: its length is 3, and 0x01 + 0x02 + 0xFF = 0x102.
    EXPECT_EQ(load_le32(fw, dflash::fw::kFwLength), 3u);
    EXPECT_EQ(load_le32(fw, dflash::fw::kFwCheckSum), 0x102u);
    // Without -f the generator says so on stdout and still succeeds.
    EXPECT_NE(console_.take_out().find("Did not read the configuration file \n"),
              std::string::npos);
  }
}

TEST_F(DfGen, DefaultOutputNameAndAbsolutePaths) {
  write_file(dir_.file("fw.bin"), std::string("x"));
  // An absolute -i path is used as given. With no -o the image goes to dataflash.bin in the
  // current directory. "-i path -v 1" is exactly the four arguments the count check needs.
  ASSERT_EQ(run({"-i", dir_.file("fw.bin"), "-v", "1"}), 0);
  EXPECT_NE(console_.take_out().find(
                "Warning:  there is no specific output file, will use dataflash.bin !! \n"),
            std::string::npos);
  // No -d was given, so this is the default variant's 4096-byte image.
  EXPECT_EQ(image("dataflash.bin").size(), 4096u);
}

// Lines of the file that a generator reads: what counts, what wins, what is kept as it stands.
TEST_F(DfGen, ConfigurationLines) {
  struct Case {
    const char* lines;  // put before the base configuration, so they win where they count
    size_t offset;      // within the M054 block
    uint8_t expected;
  };
  const auto& f = dflash::kM054Fields;
  // A 135-character comment line ending in "did:1234". It must be skipped whole so did keeps
  // kSmallCfg's value abc.
  const std::string long_comment = std::string(1, '#') + std::string(126, '-') + "did:1234\n";
  // Expected bytes by case. FanCtl:2 counts as set (0x1F). A commented, colon-less or lowercase
  // FanCtl is ignored (0x1E). The first of two did lines wins (0x77). rev_id:zz has no hex digits
  // and gives 0. Spaces before 12 are skipped. SN:ABC is zero-padded after C. A 17-character SN is
  // cut to its first 13 characters, the last of which is '1'. The value 0xABC is stored as 0xBC
  // then 0x0A.
  const Case cases[] = {
      {"FanCtl:0\n", f.capability, 0x1E},
      {"FanCtl:2\n", f.capability, 0x1F},
      {"#FanCtl:1\n", f.capability, 0x1E},
      {"FanCtl 1\n", f.capability, 0x1E},
      {"fanctl:1\n", f.capability, 0x1E},
      {"did:77\ndid:88\n", f.did, 0x77},
      {"rev_id:zz\n", f.rev_id, 0},
      {"pcb_ver_hi:  12\n", f.pcb_ver_hi, 12},
      {"SN:ABC\n", f.sn + 3, 0},
      {"SN:ABC\n", f.sn + 2, 'C'},
      {"SN:KVX00000000019999\n", f.sn + 12, '1'},
      {"PORT_CHN2_TY:7\nPORT_CHN2_SP:1\n", f.port_entries + 5, 0xC1},
      // A comment is skipped whole, however long: its tail is not read as a line.
      {long_comment.c_str(), f.did, 0xBC},
      {long_comment.c_str(), f.did + 1, 0x0A},
  };
  write_file(dir_.file("fw.bin"), std::string("x"));
  for (const Case& c : cases) {
    // Prepending puts the case's lines first, so where a key repeats, the case's value is the one
    // found.
    write_file(dir_.file("board.cfg"), std::string(c.lines) + kSmallCfg);
    ASSERT_EQ(run({"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"}), 0) << c.lines;
    const auto img = image("df.bin");
    EXPECT_EQ(img[dflash::kM054ConfigOffset + c.offset], c.expected) << c.lines;
    // Discards this run's output so it does not mix with the next case.
    console_.take_out();
  }
}

// "SN" appears twice and the first wins. The MSG value fills all 32 bytes with no terminator and
// still comes back whole. Lookups are exact and case-sensitive, so "S" and "sn" find nothing.
TEST(AdapterCfg, FindReturnsTheFirstMatchUpToItsFirstZero) {
  std::vector<AdapterCfgRecord> records(3);
  std::memcpy(records[0].key.data(), "SN", 2);
  std::memcpy(records[0].value.data(), "first", 5);
  std::memcpy(records[1].key.data(), "SN", 2);
  std::memcpy(records[1].value.data(), "second", 6);
  std::memcpy(records[2].key.data(), "MSG", 3);
  records[2].value.fill('m');  // fills the field: no terminator
  EXPECT_EQ(adapter_cfg_find("SN", records), "first");
  EXPECT_EQ(adapter_cfg_find("MSG", records), std::string(32, 'm'));
  EXPECT_EQ(adapter_cfg_find("S", records), std::nullopt);
  EXPECT_EQ(adapter_cfg_find("sn", records), std::nullopt);
}

// Every failure names its cause, returns nonzero and leaves no image behind.
TEST_F(DfGen, BadCommandLinesAndConfigurations) {
  std::string without_sn = kSmallCfg;
  // The erase runs from the SN line to the end, and that line is the last, so only SN goes
  // missing.
  without_sn.erase(without_sn.find("SN: ABC\n"));
  const std::string long_key = "ABCDEFGHIJKLMNOP:1\n" + std::string(kSmallCfg);
  const std::string long_value = "MSG:" + std::string(33, 'x') + "\n" + kSmallCfg;
  // A 204-character line is refused as one oversize value, not split into pieces.
  const std::string long_line = "MSG:" + std::string(200, 'x') + "\n" + kSmallCfg;
  // This name is far beyond the path limit, so make_path refuses the -o value before anything but
  // the banner is printed.
  const std::string long_path(5000, 'p');
  const std::string ng = "M054 df_gen: build data flash file... NG\n";
  const std::string heading =
      "Reading configuration file : CFG \n\n"
      "----------------------------------- Configurations  -----------------------------------\n";
  struct Case {
    std::vector<std::string> args;
    std::string cfg;  // written to board.cfg when not empty
    std::string out;  // expected after the banner
    std::string err;
    int result;
  };
  // "-i fw.bin -o" is only three arguments and stops at the count check. A trailing "-v" lacks its
  // value, so the message goes to stderr with the usage on stdout. A lone newline as configuration
  // reports every required key in the order fill_block reads them. A 16-character key and a
  // 33-character value are refused while loading, so no heading is printed.
  const Case cases[] = {
      {{"-i", "fw.bin", "-o"}, "", std::string("df_gen: missing parameter.\n") + kUsage, "", -1},
      {{"-i", "fw.bin", "-x", "1"},
       "",
       std::string("df_gen: wrong parameter (-x).\n") + kUsage,
       "",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-v"},
       "",
       kUsage,
       "df_gen: option -v needs a value.\n",
       -1},
      {{"-o", "df.bin", "-v", "1"}, "", "ERROR:  there is no input binary file!! \n", "", -1},
      {{"-i", "none.bin", "-o", "df.bin"}, "", "Can't open file\n" + ng, "", -1},
      {{"-i", ".", "-o", "df.bin"},
       "",
       "Can't open file\n" + ng,
       "df_gen: DIR/.: not a regular file\n",
       -1},
      // A FIFO or a device is refused before it is read: neither blocks nor streams forever.
      {{"-i", "fifo", "-o", "df.bin"},
       "",
       "Can't open file\n" + ng,
       "df_gen: DIR/fifo: not a regular file\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "fifo"},
       "",
       "Did not read the configuration file \n" + ng,
       "df_gen: DIR/fifo: not a regular file\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "/dev/zero"},
       "",
       "Did not read the configuration file \n" + ng,
       "df_gen: /dev/zero: not a regular file\n",
       -1},
      // A configuration file that was asked for and cannot be read gives no image at all.
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "typo.cfg"},
       "",
       "Did not read the configuration file \n" + ng,
       "df_gen: DIR/typo.cfg: No such file or directory\n",
       -1},
      {{"-i", "fw.bin", "-o", long_path},
       "",
       "",
       "df_gen: path too long (" + long_path + ").\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"},
       without_sn,
       heading + ng,
       "df_gen: required configuration key SN is missing.\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"},
       "\n",
       heading + ng,
       "df_gen: required configuration key did is missing.\n"
       "df_gen: required configuration key vid is missing.\n"
       "df_gen: required configuration key pcb_ver_hi is missing.\n"
       "df_gen: required configuration key pcb_ver_lo is missing.\n"
       "df_gen: required configuration key rev_id is missing.\n"
       "df_gen: required configuration key fan_count is missing.\n"
       "df_gen: required configuration key fan_default_cnt is missing.\n"
       "df_gen: required configuration key beeper_protocol is missing.\n"
       "df_gen: required configuration key chip_id is missing.\n"
       "df_gen: required configuration key extpwr_exist is missing.\n"
       "df_gen: required configuration key sensor is missing.\n"
       "df_gen: required configuration key sensor_addr is missing.\n"
       "df_gen: required configuration key sensor_cnt is missing.\n"
       "df_gen: required configuration key FanCtl is missing.\n"
       "df_gen: required configuration key FWUpdating is missing.\n"
       "df_gen: required configuration key HWInfo is missing.\n"
       "df_gen: required configuration key FW2Host is missing.\n"
       "df_gen: required configuration key OEM is missing.\n"
       "df_gen: required configuration key RAID is missing.\n"
       "df_gen: required configuration key MSG is missing.\n"
       "df_gen: required configuration key SN is missing.\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"},
       long_key,
       "Reading configuration file : CFG \n" + ng,
       "df_gen: configuration key ABCDEFGHIJKLMNOP is longer than 15 characters.\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"},
       long_value,
       "Reading configuration file : CFG \n" + ng,
       "df_gen: configuration value of MSG is longer than 32 characters.\n",
       -1},
      {{"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"},
       long_line,
       "Reading configuration file : CFG \n" + ng,
       "df_gen: configuration value of MSG is longer than 32 characters.\n",
       -1},
      {{"-i", "fw.bin", "-o", "missing/df.bin"},
       "",
       "Did not read the configuration file \n" + ng,
       "df_gen: DIR/missing/df.bin: No such file or directory\n",
       -1},
      // An output that is not a regular file is never replaced by one.
      {{"-i", "fw.bin", "-o", "fifo"},
       "",
       "Did not read the configuration file \n" + ng,
       "df_gen: DIR/fifo: not a regular file\n",
       -1},
      {{"-i", "fw.bin", "-h", "x"}, "", kUsage, "", 0},
  };
  // One non-regular file serves as input, configuration and output in the cases above.
  ASSERT_TRUE(testing::make_non_regular_file(dir_.file("fifo")));
  write_file(dir_.file("fw.bin"), std::string("x"));
  for (const Case& c : cases) {
    // board.cfg is removed first, so a case without configuration text cannot see an earlier one.
    std::filesystem::remove(dir_.file("board.cfg"));
    if (!c.cfg.empty()) write_file(dir_.file("board.cfg"), c.cfg);
    EXPECT_EQ(run(c.args), c.result) << c.out;
    std::string expected = kBanner + c.out;
    std::string expected_err = c.err;
    // In both expected texts, the first CFG becomes the shown name of board.cfg and the first DIR/
    // the directory prefix the generator prints. Only one find is done per marker.
    for (std::string* text : {&expected, &expected_err}) {
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"CFG", shown("board.cfg")}, {"DIR/", shown("")}}) {
        const size_t at = text->find(mark);
        if (at != std::string::npos) text->replace(at, mark.size(), value);
      }
    }
    EXPECT_EQ(console_.take_out(), expected);
    EXPECT_EQ(console_.take_err(), expected_err);
    // Every case either fails or only prints the usage, so df.bin must not exist afterwards.
    EXPECT_FALSE(file_exists(dir_.file("df.bin"))) << c.out;
    // Nothing else was left behind either: no temporary beside the target.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "fw.bin" || name == "board.cfg" || name == "fifo") << name;
    }
  }
}

TEST_F(DfGen, OutputThatIsALink_IsWrittenThrough) {
  write_file(dir_.file("fw.bin"), std::string("x"));
  write_file(dir_.file("real.bin"), std::string("earlier image"));
  if (!testing::symbolic_links_available()) GTEST_SKIP() << "no symbolic links for tests here";
  // df.bin is a link to real.bin; the generator must write through it rather than replace the
  // link.
  std::filesystem::create_symlink("real.bin", dir_.file("df.bin"));
  ASSERT_EQ(run({"-i", "fw.bin", "-o", "df.bin"}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("df.bin")));
  // real.bin now holds a full default-variant image instead of the earlier text.
  EXPECT_EQ(image("real.bin").size(), dflash::kM054ImageSize);
}

TEST_F(DfGen, FailedBuildKeepsAnEarlierImage) {
  write_file(dir_.file("fw.bin"), std::string("x"));
  write_file(dir_.file("df.bin"), std::string("earlier image"));
  // A configuration holding only did lacks the other required keys, so the build fails before
  // writing and the earlier df.bin stays as it was.
  write_file(dir_.file("board.cfg"), std::string("did:1\n"));
  EXPECT_EQ(run({"-i", "fw.bin", "-o", "df.bin", "-f", "board.cfg"}), -1);
  EXPECT_EQ(read_file(dir_.file("df.bin")), "earlier image");
}

}  // namespace
}  // namespace kvx
