#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace kvx
