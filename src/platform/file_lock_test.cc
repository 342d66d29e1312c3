#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kvx {
namespace {

// Two lock objects on one file exclude each other (within one process too), and the holder reads
// and writes its record while it holds the lock.
TEST(FileLock, Exclusive_AndTheRecordStaysUsableUnderIt) {
  testing::TempDir dir;
  const std::string path = dir.file("exchange.lock");
  FileLock a;
  FileLock b;
  std::string error;
  ASSERT_TRUE(a.open(path, 0600, &error)) << error;
  ASSERT_TRUE(b.open(path, 0600, &error)) << error;

  ASSERT_TRUE(a.lock(&error)) << error;
  EXPECT_EQ(b.lock_within(0, &error), LockWait::kBusy);
  const std::array<uint8_t, 4> record = {1, 2, 3, 4};
  ASSERT_TRUE(a.write_record(8, record, &error)) << error;
  std::array<uint8_t, 6> read{};
  ASSERT_TRUE(a.read_record(6, read, &error)) << error;
  EXPECT_EQ(read, (std::array<uint8_t, 6>{0, 0, 1, 2, 3, 4}));
  a.unlock();

  ASSERT_EQ(b.lock_within(0, &error), LockWait::kHeld) << error;
  std::array<uint8_t, 4> past_the_end{9, 9, 9, 9};
  ASSERT_TRUE(b.read_record(10, past_the_end, &error)) << error;
  EXPECT_EQ(past_the_end, (std::array<uint8_t, 4>{3, 4, 0, 0}));
  EXPECT_EQ(a.lock_within(0, &error), LockWait::kBusy);
  b.release();
  EXPECT_EQ(a.lock_within(0, &error), LockWait::kHeld) << error;
}

// Lock files nobody holds are removed once stale; held, fresh and other files stay. A lock object
// that had a removed file open makes a new one rather than lock the removed file: two holders
// at once would exclude nobody.
TEST(FileLock, StaleFilesAreRemoved_AndAHolderAlwaysHoldsThePathsFile) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const auto old = [&](const std::string& name) {
    testing::write_file(dir.file(name), "");
    fs::last_write_time(dir.file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
    return dir.file(name);
  };
  const std::string unheld = old("remote-a.lock");
  const std::string open_only = old("remote-b.lock");
  const std::string held = old("remote-c.lock");
  const std::string other = old("board-a.lock");
  testing::write_file(dir.file("remote-d.lock"), "");
  FileLock opened;
  FileLock holder;
  std::string error;
  ASSERT_TRUE(opened.open(open_only, 0600, &error)) << error;
  ASSERT_TRUE(holder.open(held, 0600, &error)) << error;
  ASSERT_TRUE(holder.lock(&error)) << error;

  remove_stale_lock_files(dir.path(), "remote-", 600);
  EXPECT_FALSE(testing::file_exists(unheld));
  EXPECT_TRUE(testing::file_exists(held));
  EXPECT_TRUE(testing::file_exists(other));
  EXPECT_TRUE(testing::file_exists(dir.file("remote-d.lock")));

  // Whether or not the system let the open file go, its path has one holder at a time.
  FileLock newcomer;
  ASSERT_TRUE(newcomer.open(open_only, 0600, &error)) << error;
  ASSERT_EQ(newcomer.lock_within(0, &error), LockWait::kHeld) << error;
  EXPECT_EQ(opened.lock_within(0, &error), LockWait::kBusy);
  newcomer.unlock();
  EXPECT_EQ(opened.lock_within(0, &error), LockWait::kHeld) << error;
  EXPECT_EQ(newcomer.lock_within(0, &error), LockWait::kBusy);
}

}  // namespace
}  // namespace kvx
