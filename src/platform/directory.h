#pragma once

#include <string>

namespace kvx {

/// Creates a directory and any missing parents (like mkdir -p). An existing directory is fine.
[[nodiscard]] bool make_directories(const std::string& path, std::string* error);

[[nodiscard]] bool is_directory(const std::string& path);

}  // namespace kvx
