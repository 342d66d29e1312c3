#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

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
    std::string pattern = (std::filesystem::temp_directory_path() / "kvx-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made_dir = pattern;
    std::atexit(remove_scratch);
  }
  return made_dir;
}

}  // namespace kvx::fuzz
