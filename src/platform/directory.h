#pragma once

#include <string>

namespace kvx {

/// Creates a directory and any missing parents (like mkdir -p). An existing directory is fine.
[[nodiscard]] bool make_directories(const std::string& path, std::string* error);

[[nodiscard]] bool is_directory(const std::string& path);

/// Creates a new directory named `prefix` followed by six random characters and gives its name.
/// Only this user can use it (on Windows: as far as the directory it is made in allows).
[[nodiscard]] bool make_fresh_directory(const std::string& prefix, std::string* path,
                                        std::string* error);

}  // namespace kvx
