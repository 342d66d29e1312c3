/*
 * Tests generate_source_array by comparing exact header text. The cases are a short padded image,
 * an empty image, a whole multiple of 256, and a larger image whose array is padded. They also
 * cover refused names with their messages and the replacing of an earlier header. The fixture
 * makes a fresh temporary directory current in SetUp and restores the saved directory in TearDown,
 * because the generator writes relative to the current directory. files() then lists what the
 * generator left there, and ConsoleCapture collects the printed lines for comparison.
 */
#include "frontend/source_array.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::ConsoleCapture;
using testing::file_exists;
using testing::read_file;
using testing::TempDir;

// The generator writes beside the name it is given; tests give names relative to a fresh
// directory that is current for the test's length.
class SourceArray : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Lists the directory's entries. Each test compares against a single name, so the iteration
  // order does not matter.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::filesystem::path saved_;
  ConsoleCapture console_;
};

// Element lines as the generator writes them: a tab, sixteen elements, commas between and after.
std::string element_lines(const std::vector<uint8_t>& bytes, size_t declared) {
  // Follows the generator's comma rule: an element gets a comma when it is an image byte or is not
  // the last declared one. With 4096 bytes declared as 4096, the text ends on a comma.
  std::string text = "\t";
  for (size_t i = 0; i < declared; ++i) {
    if (i != 0 && i % 16 == 0) text += "\n\t";
    char element[8];
    std::snprintf(element, sizeof element, "0x%02x", i < bytes.size() ? bytes[i] : 0);
    text += element;
    if (i < bytes.size() || i != declared - 1) text += ",";
  }
  return text;
}

// Three bytes become 256 elements on 16 lines of 16. The first line holds the three bytes and 13
// zeros, and only the 256th element lacks its comma.
TEST_F(SourceArray, ThreeBytes_PaddedTo256WithoutATrailingComma) {
  const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(generate_source_array(console_, bytes, 3, "fw.bin"), 0);
  std::string expected = "unsigned char fw_bin[256]=\n{\n\t0xaa,0xbb,0xcc,0x00,";
  for (int i = 4; i < 16; ++i) expected += "0x00,";
  for (int line = 1; line < 16; ++line) {
    expected += "\n\t";
    for (int i = 0; i < 16; ++i) expected += line == 15 && i == 15 ? "0x00" : "0x00,";
  }
  expected += "\n};\nunsigned int fw_bin_len = 3;\n";
  EXPECT_EQ(read_file("fw_bin.h"), expected);
  EXPECT_EQ(console_.take_out(), "generate array for fw.bin done!\n");
}

// A count of 0 rounds to 0 elements, so the braces hold only the tab, and bytes may be nullptr
// because nothing is read.
TEST_F(SourceArray, EmptyImage_DeclaresNoElements) {
  ASSERT_EQ(generate_source_array(console_, nullptr, 0, "empty.bin"), 0);
  EXPECT_EQ(read_file("empty_bin.h"),
            "unsigned char empty_bin[0]=\n{\n\t\n};\nunsigned int empty_bin_len = 0;\n");
}

TEST_F(SourceArray, WholeBlocksKeepTheirLastCommaAndLengthsAreTheCount) {
  struct Case {
    const char* name;
    size_t count;
    size_t declared;
    const char* base;
  };
  for (const Case& c : {Case{"dataflash.bin", 4096, 4096, "dataflash"},
                        Case{"aprom.old.bin", 10804, 11008, "aprom"}}) {
    std::vector<uint8_t> bytes(c.count);
    for (size_t i = 0; i < c.count; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(generate_source_array(console_, bytes.data(), static_cast<uint32_t>(c.count), c.name),
              0);
    const std::string base = c.base;
    const std::string expected = "unsigned char " + base + "_bin[" + std::to_string(c.declared) +
                                 "]=\n{\n" + element_lines(bytes, c.declared) +
                                 "\n};\nunsigned int " + base +
                                 "_bin_len = " + std::to_string(c.count) + ";\n";
    EXPECT_EQ(read_file(base + "_bin.h"), expected) << c.name;
    EXPECT_EQ(console_.take_out(), std::string("generate array for ") + c.name + " done!\n");
  }
  // The multiple of 256 ends on a comma; the padded one does not.
  EXPECT_NE(read_file("dataflash_bin.h").find(",\n};\n"), std::string::npos);
  EXPECT_NE(read_file("aprom_bin.h").find("0x00,0x00\n};\nunsigned int aprom_bin_len = 10804;\n"),
            std::string::npos);
}

TEST_F(SourceArray, NamesThatDoNotQualifyAndUnwritableFiles) {
  struct Case {
    const char* name;
    const char* message;
  };
  const uint8_t bytes[] = {1};
  // Every name case fails before any file is made. "dir.bin" passes the name checks but fails the
  // write, because dir_bin.h is made a directory just below. After the loop only that directory is
  // left.
  const Case cases[] = {
      {"firmware", "generate array for firmware failed: the file name has no \".\"\n"},
      {"abcdefghijklmnopqrstuvwx.bin",
       "generate array for abcdefghijklmnopqrstuvwx.bin failed: \"abcdefghijklmnopqrstuvwx\" is "
       "longer than 23 characters\n"},
      // The array name must be a C identifier, or the file would not compile.
      {"my-fw.bin", "generate array for my-fw.bin failed: my-fw_bin is not a C identifier\n"},
      {"1st.cfg", "generate array for 1st.cfg failed: 1st_bin is not a C identifier\n"},
      {"sub/fw.bin", "generate array for sub/fw.bin failed: sub/fw_bin is not a C identifier\n"},
      {"fw\xC3\xA6.bin",
       "generate array for fw\xC3\xA6.bin failed: fw\xC3\xA6_bin is not a C identifier\n"},
      {"dir.bin",
       "generate array for dir.bin failed: cannot write dir_bin.h (not a regular file)\n"},
  };
  std::filesystem::create_directory("dir_bin.h");
  for (const Case& c : cases) {
    EXPECT_EQ(generate_source_array(console_, bytes, 1, c.name), -1) << c.name;
    EXPECT_EQ(console_.take_out(), c.message);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"dir_bin.h"});

  // 23 characters is the most a base name may have; "_" and an empty base are C.
  EXPECT_EQ(generate_source_array(console_, bytes, 1, "abcdefghijklmnopqrstuvw.bin"), 0);
  EXPECT_TRUE(file_exists("abcdefghijklmnopqrstuvw_bin.h"));
  EXPECT_EQ(generate_source_array(console_, bytes, 1, "_Fw_2.bin"), 0);
  EXPECT_TRUE(file_exists("_Fw_2_bin.h"));
  EXPECT_EQ(generate_source_array(console_, bytes, 1, ".bin"), 0);
  EXPECT_EQ(read_file("_bin.h").rfind("unsigned char _bin[256]=", 0), 0u);
}

TEST_F(SourceArray, ReplacesAnEarlierFile) {
  // A 100000-byte earlier file is replaced whole: the new text starts at offset 0, and no other
  // file is left in the directory.
  testing::write_file("fw_bin.h", std::string(100000, 'x'));
  const uint8_t bytes[] = {0x01};
  ASSERT_EQ(generate_source_array(console_, bytes, 1, "fw.bin"), 0);
  EXPECT_EQ(read_file("fw_bin.h").rfind("unsigned char fw_bin[256]=\n{\n\t0x01,0x00,", 0), 0u);
  EXPECT_EQ(files(), std::vector<std::string>{"fw_bin.h"});
}

}  // namespace
}  // namespace kvx
