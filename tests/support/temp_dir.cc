#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/directory.h"

namespace kvx::testing {

TempDir::TempDir() {
  const std::string prefix = (std::filesystem::temp_directory_path() / "kvx-test-").string();
  std::string error;
  EXPECT_TRUE(make_fresh_directory(prefix, &path_, &error)) << error;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  // Paths are UTF-8 here as in the tools; a narrow path would take the Windows code page.
  return std::filesystem::exists(std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())));
}

}  // namespace kvx::testing
