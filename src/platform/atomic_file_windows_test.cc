#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/windows_support.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::TempDir;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A device or a directory is refused on the open handle, for reading and as a target.
TEST(WindowsFiles, DeviceOrDirectory_Refused) {
  TempDir dir;
  for (const std::string& path : {std::string("NUL"), dir.path()}) {
    std::vector<uint8_t> bytes{1};
    std::string error;
    EXPECT_EQ(read_whole_file(path, 3, &bytes, &error), FileRead::kFailed) << path;
    EXPECT_EQ(error, path + ": not a regular file");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(write_file_atomic(path, bytes_of("x"), &error), FileWrite::kRefused) << path;
    EXPECT_EQ(error, path + ": not a regular file");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// A replace that cannot happen (here: another program holds the file without sharing its
// deletion) leaves the old content whole and no temporary file behind.
TEST(WindowsFiles, FailedReplace_KeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.file("board.txt");
  std::string error;
  ASSERT_EQ(write_file_atomic(target, bytes_of("old"), &error), FileWrite::kOk) << error;
  {
    Handle holder(CreateFileW(widen(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(write_file_atomic(target, bytes_of("new"), &error), FileWrite::kCreateFailed);
    EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << error;
  }
  EXPECT_EQ(testing::read_file(target), "old");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  ASSERT_EQ(write_file_atomic(target, bytes_of("new"), &error), FileWrite::kOk) << error;
  EXPECT_EQ(testing::read_file(target), "new");
}

// The console writes bytes as they are: a line break stays one byte on standard output, also
// when what stands there was opened as text.
TEST(WindowsConsole, StandardOutputIsBinary) {
  TempDir dir;
  const std::string path = dir.file("out");
  std::fflush(stdout);
  const int saved = _dup(_fileno(stdout));
  ASSERT_GE(saved, 0);
  const int file = _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(_dup2(file, _fileno(stdout)), 0);
  _close(file);
  Console console;
  console.print("a\nb\r\n");
  console.write("\n", 1);
  std::fflush(stdout);
  ASSERT_EQ(_dup2(saved, _fileno(stdout)), 0);
  _close(saved);
  EXPECT_EQ(testing::read_file(path), "a\nb\r\n\n");
}

}  // namespace
}  // namespace kvx
