/*
 * On the first call, makes a fresh directory under the system temp directory and registers its
 * removal at process exit. Later calls return the same path, and a failure to make it aborts the
 * process.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>

#include "platform/directory.h"

namespace kvx::fuzz {

namespace {

std::string made_dir;

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(made_dir, ignored);
}

}  // namespace

std::string scratch_dir() {
  if (made_dir.empty()) {
    const std::string prefix = (std::filesystem::temp_directory_path() / "kvx-fuzz-").string();
    std::string error;
    if (!make_fresh_directory(prefix, &made_dir, &error)) std::abort();
    std::atexit(remove_scratch);
  }
  return made_dir;
}

}  // namespace kvx::fuzz
