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

// A shared sticky world-writable folder of the test's own, as /tmp is, with a private file
// elsewhere that links in it lead to.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(shared_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(dir_.file("private").c_str(), 0700), 0);
    testing::write_file(target_, "old");
    ASSERT_EQ(::chmod(target_.c_str(), 0600), 0);
  }
  // A link in the shared folder, made by this user and given to `owner` when that is not -1.
  std::string link(const std::string& name, const std::string& to, int owner = -1) {
    const std::string path = shared_ + "/" + name;
    EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0);
    if (owner >= 0) {
      EXPECT_EQ(::lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    }
    return path;
  }
  TempDir dir_;
  const std::string shared_ = dir_.file("shared");
  const std::string target_ = dir_.file("private/target");
};

TEST_F(SharedFolder, OwnLink_IsWrittenThrough) {
  const std::string path = link("own", target_);
  std::string error;
  ASSERT_EQ(write_file_atomic(path, bytes_of("new"), &error), FileWrite::kOk) << error;
  EXPECT_EQ(testing::read_file(target_), "new");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Another user's link in the folder is not followed, whether it names the file or a directory on
// the way to it: nothing is written, the link and the file stay. Only root can give a link away.
TEST_F(SharedFolder, AnotherUsersLink_IsRefused_NothingWritten) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a link of another user";
  }
  constexpr int kOther = 65534;
  const std::string planted = link("planted", target_, kOther);
  const std::string dir_link = link("dirlink", dir_.file("private"), kOther);
  const std::string through_dir = dir_link + "/target";
  const std::pair<std::string, std::string> cases[] = {
      {planted, planted + ": the symbolic link is not followed"},
      {through_dir, through_dir + ": the symbolic link " + dir_link + " is not followed"},
  };
  for (const auto& [path, start] : cases) {
    std::string error;
    EXPECT_EQ(write_file_atomic(path, bytes_of("new"), &error), FileWrite::kUnsafeLink) << path;
    EXPECT_EQ(error, start +
                         ": it lies in a sticky world-writable directory and belongs to neither "
                         "this user nor the directory's owner");
  }
  EXPECT_EQ(testing::read_file(target_), "old");
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // The folder's owner's links are followed, as the kernel would.
  ASSERT_EQ(::chown(shared_.c_str(), kOther, kOther), 0);
  std::string error;
  ASSERT_EQ(write_file_atomic(planted, bytes_of("new"), &error), FileWrite::kOk) << error;
  EXPECT_EQ(testing::read_file(target_), "new");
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
