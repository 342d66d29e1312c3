#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::TempDir;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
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

TEST(WriteFileAtomic, SymbolicLinkToAFile_IsWrittenThrough) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
  testing::write_file(dir.file("real/target"), "old");
  ASSERT_EQ(::symlink("real/target", dir.file("link").c_str()), 0);
  std::string error;
  ASSERT_EQ(write_file_atomic(dir.file("link"), bytes_of("new"), &error), FileWrite::kOk) << error;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testing::read_file(dir.file("real/target")), "new");
}

// Whatever is not a regular file stays as it is: a FIFO stands in for a device node here.
TEST(WriteFileAtomic, NotARegularFile_IsRefusedAndKept) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "not a regular file"},
      {"to-fifo", "not a regular file"},
      {"dangling", "a symbolic link to nothing"},
      {"dir", "not a regular file"},
  };
  for (const auto& [name, reason] : cases) {
    std::string error;
    EXPECT_EQ(write_file_atomic(dir.file(name), bytes_of("x"), &error), FileWrite::kRefused)
        << name;
    EXPECT_EQ(error, dir.file(name) + ": " + reason);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(dir.file("to-fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir.file("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(testing::file_exists(dir.file("nowhere")));
}

}  // namespace
}  // namespace kvx
