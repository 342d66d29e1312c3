/*
 * Windows helpers: the non-regular entry is a directory, made without throwing; symbolic links are
 * reported unavailable.
 */
#include <filesystem>
#include <system_error>

#include "support/special_files.h"

namespace kvx::testing {

bool make_non_regular_file(const std::string& path) {
  std::error_code failed;
  return std::filesystem::create_directory(path, failed);
}

bool symbolic_links_available() {
  return false;
}

}  // namespace kvx::testing
