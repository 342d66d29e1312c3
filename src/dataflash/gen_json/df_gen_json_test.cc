/*
 * Runs df_gen_json through an argv as a command line would, against the sample board description
 * edited per case, inside a temporary directory with console output captured. Tests check exact
 * image bytes at field offsets, the exact echo text and the messages on standard error. They also
 * check that a failed run leaves no output or stray file behind. DfGenJson holds the directory and
 * the capture; run builds argv, generate writes board.json first, and edited_sample produces the
 * JSON text each case starts from.
 */
#include "dataflash/gen_json/df_gen_json.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataflash/layout.h"
#include "dataflash/sample_board_test.h"
#include "platform/bytes.h"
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

// run puts "df_gen_json" in argv[0], so this is the usage line with that name.
const std::string kUsage = "Usge: df_gen_json -j [df.json] -b [dataflash.bin] -v [version]\n";

// One change to the sample description: the value at a path is replaced by a JSON text, or
// removed when the text is null. Numbers in the path index arrays.
struct Edit {
  std::vector<std::string> path;
  // Replacement JSON text, parsed when the edit is applied. When the parent is an array, the
  // element is deleted and this text is not used.
  const char* json;
};

// Each call re-reads the sample, so edits never carry over between cases. Within one call, edits
// apply in order, so a later edit sees the result of earlier ones.
std::string edited_sample(const std::vector<Edit>& edits) {
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
      cJSON_Parse(read_file(sample_path("board.json")).c_str()), &cJSON_Delete);
  EXPECT_NE(root, nullptr);
  // The sample names its firmware relative to the top of the tree.
  cJSON_ReplaceItemInObjectCaseSensitive(cJSON_GetObjectItem(root.get(), "firmware"), "FWFileName",
                                         cJSON_CreateString(sample_path("aprom.bin").c_str()));
  for (const Edit& e : edits) {
    cJSON* parent = root.get();
    // Walks every path element except the last. Array parents are indexed by the number, and
    // object parents are searched by exact case.
    for (size_t i = 0; i + 1 < e.path.size(); ++i) {
      parent = cJSON_IsArray(parent) ? cJSON_GetArrayItem(parent, std::stoi(e.path[i]))
                                     : cJSON_GetObjectItemCaseSensitive(parent, e.path[i].c_str());
      EXPECT_NE(parent, nullptr) << e.path[i];
    }
    const std::string& key = e.path.back();
    // In an array, the last path element is an index to remove.
    if (cJSON_IsArray(parent)) {
      cJSON_DeleteItemFromArray(parent, std::stoi(key));
      continue;
    }
    // Replacing is a delete followed by an add, so the new key lands at the object's end. A key in
    // another case, such as "fanctl", is added beside the old one rather than replacing it.
    cJSON_DeleteItemFromObjectCaseSensitive(parent, key.c_str());
    if (e.json != nullptr) cJSON_AddItemToObject(parent, key.c_str(), cJSON_Parse(e.json));
  }
  // The printed text is allocated by cJSON and freed with cJSON_free after it is copied.
  char* text = cJSON_PrintUnformatted(root.get());
  std::string out(text);
  cJSON_free(text);
  return out;
}

// Pads with NUL bytes to width, to match an echo that prints a fixed-width field including its
// trailing NULs.
std::string padded(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, '\0');
  return s;
}

class DfGenJson : public ::testing::Test {
 protected:
  // args is taken by value so its strings outlive argv, which points into them. argv ends with a
  // null entry, as getopt expects.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "df_gen_json");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return df_gen_json(console_, static_cast<int>(args.size()), argv.data());
  }

  // Writes the description and generates from it into out.bin.
  int generate(const std::string& json, std::vector<std::string> extra = {}) {
    // Overwrites board.json on each call and always writes to out.bin. Extra options go after -j
    // and -b.
    write_file(json_path(), json);
    std::vector<std::string> args = {"-j", json_path(), "-b", out_path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  std::string json_path() const { return dir_.file("board.json"); }
  std::string out_path() const { return dir_.file("out.bin"); }
  // Reads whatever out.bin holds now, so it is meaningful only after a run that succeeded.
  std::vector<uint8_t> image() const {
    const std::string bytes = read_file(out_path());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  // The view borrows img, which must outlive it.
  std::span<const uint8_t> config(const std::vector<uint8_t>& img) const {
    return std::span<const uint8_t>(img).subspan(dflash::kM054ConfigOffset,
                                                 dflash::kM054ConfigSize);
  }

  // Fresh for each test; it holds board.json, out.bin and any FIFO a test makes.
  TempDir dir_;
  ConsoleCapture console_;
};

// The sample's FWFileName is relative to the tree's top, so the test runs from there. The working
// directory is restored before the ASSERT, so a failure does not leave it changed.
TEST_F(DfGenJson, SampleDescription_RoundTripsAndAgreesWithTheTextGenerator) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(testing::repo_root());
  const int result = run({"-j", "images/board.json", "-b", out_path()});
  std::filesystem::current_path(saved);
  ASSERT_EQ(result, 0) << console_.take_err();
  // The text generator's image of the same board differs only in the block's info_ver.
  EXPECT_EQ(image(), testing::expected_sample_image(0, testing::SampleSource::kJson));
  EXPECT_EQ(console_.take_err(), "");
  // rfind with position 0 returns 0 only when the output begins with the heading.
  EXPECT_EQ(console_.take_out().rfind(
                "\n------------------------ Configurations [json file version:KVX-SIM512 r1 ] "
                "-----------------------\n",
                0),
            0u);
}

TEST_F(DfGenJson, EchoOfASmallDescription_ExactText) {
  // Removing version gives the plain heading, and OEM 0 and HWInfo false show No. RAID0 256 has
  // zero low bits and shows No, while RAID60 3 shows Yes. The expected echo prints counts one
  // above the stored ones: NVMe(01) for 0 and SAS/SATA(16) for 15. The third channel, with type 0
  // and speed 0, gets no line.
  const std::string json = edited_sample({
      {{"version"}, nullptr},
      {{"capability", "OEM"}, "0"},
      {{"capability", "HWInfo"}, "false"},
      {{"capability", "raid", "RAID0"}, "256"},  // low 8 bits are zero
      {{"capability", "raid", "RAID60"}, "3"},
      {{"port", "PORT_MODE"}, "1"},
      {{"port", "NVMeDiskCnt"}, "0"},
      {{"port", "SASDiskCnt"}, "15"},
      {{"port", "channel"},
       R"([{"type":3,"speed":3,"switch":0,"port_number":1},
           {"type":2,"speed":6,"switch":1,"port_number":2},
           {"type":0,"speed":0,"switch":3,"port_number":3},
           {"type":1,"speed":1,"switch":2,"port_number":4}])"},
  });
  ASSERT_EQ(generate(json), 0) << console_.take_err();
  const std::string expected =
      "\n----------------------------------- Configurations  "
      "-----------------------------------\n"
      "       DeviceID:\t\t 512\n"
      "       VendorID:\t\t 1f3d\n"
      "            PCB:\t\t 1.2.a\n"
      "            Fan:\t\t 3 (Count) / 2 (Default) \n"
      "Beeper Protocol:\t\t 1 \n"
      "       ExtPower:\t\t 1 \n"
      "           Chip:\t\t 8086a0c4 \n"
      "         Sensor:\t\t 2 \n"
      "    Sensor Addr:\t\t 4c \n"
      "   Sensor Count:\t\t 2 \n"
      "            MSG:\t\t KVX simulated storage controller \n "
      "            SN:\t\t KVX0000000001 \n "
      "  Product Name:\t\t " +
      padded("KVX-SIM512", 16) +
      " \n "
      "   --------- Device Capability List -------------\n"
      "       Fan Control: \t Yes \n"
      "       Fw Updating: \t Yes \n"
      "     Hardware Info: \t  No \n"
      "Firmware Interrupt: \t  No \n"
      "       OEM Support: \t  No \n"
      " Port Info Support: \t Yes \n"
      "\n"
      "  port information: NVMe/SAS NOT coexist  NVMe(01)  SAS/SATA(16)\n"
      "------------------------------------------------------------------------\n"
      "        channel[00]: \tNVMe\t 8  Gb/s\t L1 Switch\t port 01\n"
      "        channel[01]: \tSAS\t UNK\t 2nd chip\t phy  02\n"
      "        channel[03]: \tSATA\t 1.5Gb/s\t UNK chip\t phy  04\n"
      "\n"
      "              RAID0: \t    No  \n"
      "              RAID1: \t   Yes  \n"
      "             RAID10: \t   Yes  \n"
      "              RAID5: \t   Yes  \n"
      "             RAID50: \t    No  \n"
      "              RAID6: \t   Yes  \n"
      "             RAID60: \t   Yes  \n"
      "               JBOD: \t   Yes  \n"
      "\n"
      "============================ The End Of Configurations  "
      "===============================\n"
      "\n\n";
  EXPECT_EQ(console_.take_out(), expected);
  EXPECT_EQ(console_.take_err(), "");
  // Entries after the array's end stay zero.
  const auto img = image();
  const auto c = config(img);
  // With four channels given, slots 4 up to kPortCount stay zero. The stride of 2 matches a
  // two-byte entry.
  for (size_t i = 4; i < dflash::kPortCount; ++i)
    EXPECT_EQ(load_le16(c, dflash::kM054Fields.port_entries + 2 * i), 0) << i;
}

TEST_F(DfGenJson, KeysAndOptions) {
  const auto& f = dflash::kM054Fields;
  // Offsets in the table are counted from the configuration block, so firmware fields are reached
  // by adding this distance.
  const size_t fw = dflash::kM054FwInfoOffset - dflash::kM054ConfigOffset;  // from the block
  // Sixteen valid entries, each of type 1, speed 1 and port 1, followed by the number 5 as a
  // seventeenth element.
  std::string sixteen_channels_and_junk = "[";
  for (int i = 0; i < 16; ++i)
    sixteen_channels_and_junk += R"({"type":1,"speed":1,"switch":0,"port_number":1},)";
  sixteen_channels_and_junk += "5]";
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::vector<std::string> extra;
    size_t offset;  // within the configuration block; the firmware block lies past its end
    std::vector<uint8_t> expected;
  };
  // FanCtl true gives 0x37 and 2 gives 0x36, since only the low bit counts. "fanctl" is found
  // because the lookup ignores case. A twenty-letter serial number keeps only the field's width.
  // -v 0x020000 replaces the JSON's 1.4.6, and -v 0 keeps it. chip_id "90000001" is stored as 01
  // 00 00 90. The 33rd custom_field entry and the 17th channel are not checked, so those runs
  // succeed. In the custom_field row, did is only a byte range to look at.
  const Case cases[] = {
      {"FanCtl true", {{{"capability", "FanCtl"}, "true"}}, {}, f.capability, {0x37}},
      {"FanCtl 2", {{{"capability", "FanCtl"}, "2"}}, {}, f.capability, {0x36}},
      {"key in other case",
       {{{"capability", "FanCtl"}, nullptr}, {{"capability", "fanctl"}, "0"}},
       {},
       f.capability,
       {0x36}},
      {"long serial number",
       {{{"basic", "serial_number"}, R"("ABCDEFGHIJKLMNOPQRST")"}},
       {},
       f.sn,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 0}},
      {"short serial number",
       {{{"basic", "serial_number"}, R"("ABCDE")"}},
       {},
       f.sn,
       {'A', 'B', 'C', 'D', 'E', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-v overrides", {}, {"-v", "0x020000"}, fw + dflash::fw::kFwVerHi, {2, 0, 0}},
      {"-v 0 keeps", {}, {"-v", "0"}, fw + dflash::fw::kFwVerHi, {1, 4, 6}},
      {"chip id past 0x7FFFFFFF",
       {{{"basic", "chip_id"}, R"("90000001")"}},
       {},
       f.chip_id,
       {0x01, 0, 0, 0x90}},
      {"no oem section when OEM is 0",
       {{{"capability", "OEM"}, "0"}, {{"oem"}, nullptr}},
       {},
       f.oem_platform,
       {0}},
      {"NVMe count not read when NVMe is off",
       {{{"port", "NVMeDiskOn"}, "0"}, {{"port", "NVMeDiskCnt"}, nullptr}},
       {},
       f.port_config,
       {0x05, 0x09}},
      {"custom_field past 32 entries is not read",
       {{{"basic", "custom_field"},
         R"(["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18",
             "19","20","21","22","23","24","25","26","27","28","29","30","31","32",33])"}},
       {},
       f.did,
       {0x12, 0x05}},
      {"elements past the 16th are not read",
       {{{"port", "channel"}, sixteen_channels_and_junk.c_str()}},
       {},
       f.port_entries + 30,
       {0x01, 0x41}},
  };
  // All cases share one directory and capture. take_out empties the echo so the next case's output
  // is read on its own.
  for (const Case& c : cases) {
    ASSERT_EQ(generate(edited_sample(c.edits), c.extra), 0) << c.what << console_.take_err();
    const auto img = image();
    const auto got = std::span<const uint8_t>(img).subspan(dflash::kM054ConfigOffset + c.offset,
                                                           c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.expected) << c.what;
    console_.take_out();
  }
}

TEST_F(DfGenJson, VersionOtherThanAStringGivesThePlainHeading) {
  // The number 5 is not a string, so the build passes a null version to the echo.
  ASSERT_EQ(generate(edited_sample({{{"version"}, "5"}})), 0);
  EXPECT_EQ(console_.take_out().rfind("\n----------------------------------- Configurations  "
                                      "-----------------------------------\n",
                                      0),
            0u);
}

// Help that was asked for is not a failure.
TEST_F(DfGenJson, Help_PrintsUsageAndSucceeds) {
  // -h returns as soon as getopt reaches it, after -j and -b are seen but before anything is read
  // or written.
  EXPECT_EQ(run({"-j", json_path(), "-b", out_path(), "-h"}), 0);
  EXPECT_EQ(console_.take_out(), kUsage);
  EXPECT_EQ(console_.take_err(), "");
  EXPECT_FALSE(file_exists(out_path()));
}

// A FIFO named as the firmware file counts as no file: the generator does not wait for a writer.
TEST_F(DfGenJson, FirmwareFileThatIsAFifo_CountsAsNotFound) {
  // Made here and named in the description as the firmware binary.
  ASSERT_TRUE(testing::make_non_regular_file(dir_.file("fw.fifo")));
  const std::string name = dir_.file("fw.fifo");
  std::string quoted = "\"";
  // Builds a JSON string literal for the path, escaping backslashes and quotes.
  for (char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';  // a Windows path's separators are escapes in JSON
    quoted += c;
  }
  quoted += '"';
  ASSERT_EQ(generate(edited_sample({{{"firmware", "FWFileName"}, quoted.c_str()}})), 0);
  EXPECT_EQ(
      console_.take_out().rfind(
          "NOT Found MCU binary file of " + name + ", some fw information may not correct!\n", 0),
      0u);
  // The read's reason goes to standard error, while the warning goes to standard output.
  EXPECT_EQ(console_.take_err(), name + ": not a regular file\n");
}

TEST_F(DfGenJson, MissingFirmwareFileStillGivesAnImage) {
  // A relative name that does not exist in the test's working directory.
  ASSERT_EQ(generate(edited_sample({{{"firmware", "FWFileName"}, R"("nowhere.bin")"}})), 0);
  EXPECT_EQ(
      console_.take_out().rfind(
          "NOT Found MCU binary file of nowhere.bin, some fw information may not correct!\n", 0),
      0u);
  const auto img = image();
  const auto fw =
      std::span<const uint8_t>(img).subspan(dflash::kM054FwInfoOffset, dflash::kFwInfoSize);
  // Without a binary, the block's tag, length and sum stay zero, while fw_ver_mi still comes from
  // the JSON's 4.
  EXPECT_EQ(load_le16(fw, dflash::fw::kVendorTag), 0);
  EXPECT_EQ(load_le32(fw, dflash::fw::kFwLength), 0u);
  EXPECT_EQ(load_le32(fw, dflash::fw::kFwCheckSum), 0u);
  EXPECT_EQ(fw[dflash::fw::kFwVerMi], 4);
}

// Every failure names its cause on standard error, returns nonzero and writes no image.
TEST_F(DfGenJson, BadCommandLinesAndDescriptions) {
  // Each row is a whole run that must fail with exactly the standard error and output shown.
  struct Case {
    const char* what;
    std::vector<std::string> args;    // empty: "-j board.json -b out.bin"
    std::optional<std::string> json;  // written to board.json when given
    std::string err;
    std::string out;
  };
  // Builds the "<section> <key> field <problem>,check the json file!" line that the SectionReader
  // reporters print.
  auto field = [](const char* section_and_key, const char* problem) {
    return std::string(section_and_key) + " field " + problem + ",check the json file!\n";
  };
  const std::string j = json_path();
  const std::string b = out_path();
  // "x" is a plain argument, so neither -j nor -b is set and only the usage prints. A trailing -j
  // reaches the missing-argument branch. The directory, FIFO and device rows fail at the read as
  // files that are not regular. Removing oem or port fails because the sample sets the OEM and
  // PORT_INFO bits. In the channel row, the array edit runs first and the whole array is then
  // replaced: {} gives four missing keys, and 5 is reported as not an object. null for SASDiskCnt
  // counts as not a number.
  const Case cases[] = {
      {"no options", {"x"}, std::nullopt, "", kUsage},
      {"-j alone", {"-j", j}, std::nullopt, "df_gen_json: no output file (-b) given\n", kUsage},
      {"-b alone", {"-b", b}, std::nullopt, "df_gen_json: no JSON file (-j) given\n", kUsage},
      {"option without value",
       {"-b", b, "-j"},
       std::nullopt,
       "df_gen_json: option requires an argument -- 'j'\n",
       kUsage},
      {"missing file", {}, std::nullopt, "open file " + j + ":No such file or directory\n", ""},
      {"directory",
       {"-j", dir_.path(), "-b", b},
       std::nullopt,
       "open file " + dir_.path() + ":not a regular file\n",
       ""},
      // Neither blocks waiting for a writer nor reads forever.
      {"FIFO",
       {"-j", dir_.file("fifo"), "-b", b},
       std::nullopt,
       "open file " + dir_.file("fifo") + ":not a regular file\n",
       ""},
      {"device",
       {"-j", "/dev/zero", "-b", b},
       std::nullopt,
       "open file /dev/zero:not a regular file\n",
       ""},
      {"empty file", {}, "", "read file " + j + ":the file is empty\n", ""},
      {"parse error", {}, "{\"basic\": [1,}", "json parse error before }\n", ""},
      {"no basic",
       {},
       edited_sample({{{"basic"}, nullptr}}),
       "basic whole field error,check the json file!\n",
       ""},
      {"basic not an object",
       {},
       edited_sample({{{"basic"}, "[]"}}),
       "basic whole field error,check the json file!\n",
       ""},
      {"no capability",
       {},
       edited_sample({{{"capability"}, nullptr}}),
       "capability whole field error,check the json file!\n",
       ""},
      {"no firmware",
       {},
       edited_sample({{{"firmware"}, nullptr}}),
       "firmware whole field error,check the json file!\n",
       ""},
      {"no oem with OEM set",
       {},
       edited_sample({{{"oem"}, nullptr}}),
       "oem whole field error,check the json file!\n",
       ""},
      {"no port with PORT_INFO set",
       {},
       edited_sample({{{"port"}, nullptr}}),
       "port whole field error,check the json file!\n",
       ""},
      {"basic language_code a string",
       {},
       edited_sample({{{"basic", "language_code"}, R"("en")"}}),
       "basic language_code field error,check the json file!\n",
       ""},
      {"oem language_code missing",
       {},
       edited_sample({{{"oem", "language_code"}, nullptr}}),
       "oem language_code field error,check the json file!\n",
       ""},
      {"did a number",
       {},
       edited_sample({{{"basic", "did"}, "1298"}}),
       field("basic did", "is not a hex string"),
       ""},
      {"MSG missing",
       {},
       edited_sample({{{"basic", "MSG"}, nullptr}}),
       field("basic MSG", "missing"),
       ""},
      {"fan_count a string",
       {},
       edited_sample({{{"basic", "fan_count"}, R"("3")"}}),
       field("basic fan_count", "is not a number"),
       ""},
      {"custom_field entry a number",
       {},
       edited_sample({{{"basic", "custom_field"}, R"(["a", 2])"}}),
       field("basic custom_field[1]", "is not a string"),
       ""},
      {"RAID key missing",
       {},
       edited_sample({{{"capability", "raid", "JBOD"}, nullptr}}),
       field("capability raid JBOD", "missing"),
       ""},
      {"FWFileName a number",
       {},
       edited_sample({{{"firmware", "FWFileName"}, "7"}}),
       field("firmware FWFileName", "is not a string"),
       ""},
      {"OEMData missing",
       {},
       edited_sample({{{"oem", "OEMData"}, nullptr}}),
       field("oem OEMData", "missing"),
       ""},
      {"channel entry not an object",
       {},
       edited_sample({{{"port", "channel", "1"}, nullptr}, {{"port", "channel"}, "[{}, 5]"}}),
       field("port channel[0] type", "missing") + field("port channel[0] speed", "missing") +
           field("port channel[0] switch", "missing") +
           field("port channel[0] port_number", "missing") +
           "port channel[1] field is not an object,check the json file!\n",
       ""},
      {"SASDiskCnt null while SAS is on",
       {},
       edited_sample({{{"port", "SASDiskCnt"}, "null"}}),
       field("port SASDiskCnt", "is not a number"),
       ""},
      {"output directory missing",
       {"-j", j, "-b", dir_.file("no/out.bin")},
       edited_sample({}),
       "create file " + dir_.file("no/out.bin") + ":No such file or directory\n",
       ""},
  };
  // Created once for the FIFO row; the directory check below allows it.
  ASSERT_TRUE(testing::make_non_regular_file(dir_.file("fifo")));
  for (const Case& c : cases) {
    // board.json is removed before each row, so rows without JSON find no file.
    std::filesystem::remove(j);
    if (c.json) write_file(j, *c.json);
    const std::vector<std::string> args =
        c.args.empty() ? std::vector<std::string>{"-j", j, "-b", b} : c.args;
    EXPECT_EQ(run(args), -1) << c.what;
    EXPECT_EQ(console_.take_err(), c.err) << c.what;
    EXPECT_EQ(console_.take_out(), c.out) << c.what;
    EXPECT_FALSE(file_exists(b)) << c.what;
    // Only board.json and the FIFO may remain, so a failed run must leave no other file in the
    // directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "board.json" || name == "fifo") << c.what << ": " << name;
    }
  }
}

TEST_F(DfGenJson, UnknownOptionIsReportedAndIgnored) {
  write_file(json_path(), edited_sample({}));
  // The unknown option is reported and skipped; the run still succeeds and writes the image.
  EXPECT_EQ(run({"-x", "-j", json_path(), "-b", out_path()}), 0);
  EXPECT_EQ(console_.take_err(), "df_gen_json: invalid option -- 'x'\n");
  EXPECT_TRUE(file_exists(out_path()));
}

}  // namespace
}  // namespace kvx
