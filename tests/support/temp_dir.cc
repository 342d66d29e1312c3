#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/directory.h"

namespace kvx::testing {

namespace {

// The system's folder for temporary files (TMPDIR, TEMP...), or why there is none.
bool temp_root(std::filesystem::path* root, std::string* error) {
  std::error_code failed;
  *root = std::filesystem::temp_directory_path(failed);
  if (!failed) return true;
  const char* named = std::getenv("TMPDIR");
  *error = "no folder for temporary files" +
           (named != nullptr ? " (TMPDIR is \"" + std::string(named) + "\")" : std::string()) +
           ": " + failed.message() + "; set TMPDIR to an existing directory";
  return false;
}

// Checked once before any test, so that a missing folder gives one clear message instead of a
// failure in every test that makes a directory.
class TempRootCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::path root;
    std::string error;
    if (!temp_root(&root, &error)) GTEST_FAIL() << error;
  }
};

[[maybe_unused]] ::testing::Environment* const kTempRootCheck =
    ::testing::AddGlobalTestEnvironment(new TempRootCheck);

}  // namespace

TempDir::TempDir() {
  std::filesystem::path root;
  std::string error;
  if (!temp_root(&root, &error)) {
    ADD_FAILURE() << error;
    return;
  }
  const std::string prefix = (root / "kvx-test-").string();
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
