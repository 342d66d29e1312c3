#pragma once

// What write_file_atomic asks of each system's side. The policy (a temporary file beside the
// target, flushed, closed, renamed over it, removed on any failure) is atomic_file.cc's; the steps
// are atomic_file_posix.cc's and atomic_file_windows.cc's.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#ifdef _WIN32
#include "platform/windows_support.h"
#else
#include "platform/unique_fd.h"
#endif

namespace kvx::atomic_file_os {

// Temporary files are named after their target: "NAME" + kTempMark + kTempRandom characters.
inline constexpr std::string_view kTempMark = ".tmp-";
inline constexpr size_t kTempRandom = 6;
// A writer finishes within seconds; a temporary file this old was left by one that died.
inline constexpr int64_t kStaleTempSeconds = 60;

inline bool is_temp_name(std::string_view name) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view random = name.substr(mark + kTempMark.size());
  return random.size() == kTempRandom && std::all_of(random.begin(), random.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

/// The file a write replaces: the path itself, or the regular file the links on it lead to.
struct Target {
  std::string path;
  uint32_t mode = 0;  // permission bits the new file keeps (POSIX only)
};

/// A temporary file beside the target, open for writing.
struct TempFile {
  std::string path;
#ifdef _WIN32
  Handle file;
#else
  UniqueFd file;
#endif
};

// Each step that fails sets `error` to "PATH: reason", PATH being the caller's path.

/// kOk, or kRefused / kUnsafeLink for a path whose file may not be replaced.
[[nodiscard]] FileWrite find_target(const std::string& path, Target* target, std::string* error);
/// Removes what interrupted writes left beside the target once it is stale.
void remove_stale_temps(const Target& target);
[[nodiscard]] bool create_temp(const std::string& path, const Target& target, TempFile* temp,
                               std::string* error);
/// Writes every byte, then (when `synced`) flushes them to the disk.
[[nodiscard]] bool write_temp(const std::string& path, const Target& target, TempFile& temp,
                              std::span<const uint8_t> bytes, bool synced, std::string* error);
[[nodiscard]] bool close_temp(const std::string& path, TempFile& temp, std::string* error);
/// Renames the temporary file over the target; when `synced`, the rename itself is on the disk
/// when it returns.
[[nodiscard]] bool rename_over(const std::string& path, const TempFile& temp, const Target& target,
                               bool synced, std::string* error);
void remove_temp(const TempFile& temp);

}  // namespace kvx::atomic_file_os
