#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::TempDir;

TEST(ReadWholeFile, RegularFile_ReadWhole) {
  TempDir dir;
  testing::write_file(dir.file("a"), "abc");
  testing::write_file(dir.file("empty"), "");
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_EQ(read_whole_file(dir.file("a"), 3, &bytes, &error), FileRead::kOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
  ASSERT_EQ(read_whole_file(dir.file("empty"), 3, &bytes, &error), FileRead::kOk);
  EXPECT_TRUE(bytes.empty());
}

// A FIFO or a device must be refused on the open descriptor: reading one would block for a
// writer or never end.
TEST(ReadWholeFile, NotRegularOrTooLarge_Refused) {
  TempDir dir;
  testing::write_file(dir.file("big"), "abcd");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileRead result;
    std::string error;
  } const cases[] = {
      {dir.file("none"), FileRead::kMissing, dir.file("none") + ": No such file or directory"},
      {dir.file("big"), FileRead::kFailed, dir.file("big") + ": too large (4 bytes, at most 3)"},
      {dir.file("fifo"), FileRead::kFailed, dir.file("fifo") + ": not a regular file"},
      {"/dev/zero", FileRead::kFailed, "/dev/zero: not a regular file"},
      {dir.path(), FileRead::kFailed, dir.path() + ": not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes{1};
    std::string error;
    EXPECT_EQ(read_whole_file(c.path, 3, &bytes, &error), c.result) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty()) << c.path;
  }
}

}  // namespace
}  // namespace kvx
