#pragma once

#include <cstddef>
#include <string>

namespace kvx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

/// Longest path the platform accepts, terminating zero included.
inline constexpr size_t kPathMax = 4096;

/// The process's current directory, without a trailing separator (except for the root).
[[nodiscard]] bool platform_current_dir(std::string* dir);

/// True when the path does not depend on the current directory.
[[nodiscard]] bool platform_is_absolute_path(const char* path);

}  // namespace kvx
