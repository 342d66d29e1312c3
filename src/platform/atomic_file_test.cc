#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/link_rule.h"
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

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A link to a regular file is written through: the file it leads to changes, the link stays.
TEST(WriteFileAtomic, CreatesAndReplacesRegularFiles) {
  TempDir dir;
  std::string error;
  ASSERT_EQ(write_file_atomic(dir.file("a"), bytes_of("one"), &error), FileWrite::kOk) << error;
  EXPECT_EQ(testing::read_file(dir.file("a")), "one");
  ASSERT_EQ(write_file_atomic(dir.file("a"), bytes_of("two"), &error), FileWrite::kOk) << error;
  EXPECT_EQ(testing::read_file(dir.file("a")), "two");
  EXPECT_EQ(write_file_atomic(dir.file("no/a"), bytes_of("x"), &error), FileWrite::kCreateFailed);
  EXPECT_EQ(error, dir.file("no/a") + ": No such file or directory");
}

// Patches go into the existing file in place, in order, past its end too; a missing file is not
// made.
TEST(PatchFile, WritesInPlace_InOrder_OnlyAnExistingFile) {
  TempDir dir;
  testing::write_file(dir.file("a"), "0123456789");
  std::string error;
  const std::string xyz = "xyz";
  const std::string ab = "AB";
  const std::string bang = "!";
  const FilePatch patches[] = {{8, bytes_of(xyz)}, {1, bytes_of(ab)}, {9, bytes_of(bang)}};
  ASSERT_TRUE(patch_file(dir.file("a"), patches, &error)) << error;
  EXPECT_EQ(testing::read_file(dir.file("a")), "0AB34567x!z");
  EXPECT_FALSE(patch_file(dir.file("none"), patches, &error));
  EXPECT_EQ(error, dir.file("none") + ": No such file or directory");
  EXPECT_FALSE(testing::file_exists(dir.file("none")));
}

// A write removes the temporary files an interrupted write left, but only stale ones of our
// own naming: a young one may belong to a writer still at work.
TEST(WriteFileAtomic, StaleTemporaryFiles_AreRemoved) {
  TempDir dir;
  const char* const kept[] = {"fresh.bin.tmp-Ab3dE9", "notes.tmp-AB", "notes.txt", ".tmp-Ab3dE9"};
  const char* const removed[] = {"board.txt.tmp-Ab3dE9", "other.bin.tmp-zzzzzz"};
  for (const char* name : kept) testing::write_file(dir.file(name), "x");
  for (const char* name : removed) testing::write_file(dir.file(name), "x");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"notes.tmp-AB", "notes.txt", ".tmp-Ab3dE9", "board.txt.tmp-Ab3dE9",
                           "other.bin.tmp-zzzzzz"}) {
    std::error_code failed;
    std::filesystem::last_write_time(dir.file(name), old, failed);
    ASSERT_FALSE(failed) << name;
  }
  std::string error;
  ASSERT_EQ(write_file_atomic(dir.file("board.txt"), bytes_of("x"), &error), FileWrite::kOk);
  for (const char* name : kept) EXPECT_TRUE(testing::file_exists(dir.file(name))) << name;
  for (const char* name : removed) EXPECT_FALSE(testing::file_exists(dir.file(name))) << name;
}

// The rule of Linux's protected_symlinks, which the tools apply to every link an output follows.
TEST(MayFollowLink, OnlyInASharedStickyFolder_OnlyTheFollowersOrTheOwnersLinks) {
  constexpr uint32_t kRoot = 0, kUser = 1000, kOther = 65534;
  struct Case {
    uint32_t dir_mode, dir_owner, link_owner, follower;
    bool follow;
  } const cases[] = {
      {01777, kRoot, kOther, kRoot, false},  // planted in /tmp for root
      {01777, kRoot, kOther, kUser, false},  {01777, kRoot, kUser, kUser, true},  // one's own link
      {01777, kRoot, kRoot, kUser, true},     // the folder owner's link
      {01777, kOther, kOther, kRoot, true},   // a shared folder of another user: its owner's link
      {01770, kRoot, kOther, kRoot, true},    // sticky, not world-writable
      {00777, kRoot, kOther, kRoot, true},    // world-writable, not sticky
      {041777, kRoot, kOther, kRoot, false},  // other mode bits do not matter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_follow_link(c.dir_mode, c.dir_owner, c.link_owner, c.follower), c.follow)
        << std::oct << c.dir_mode << std::dec << " dir owner " << c.dir_owner << " link owner "
        << c.link_owner << " follower " << c.follower;
  }
}

}  // namespace
}  // namespace kvx
