#pragma once

// The naming of the temporary files of write_file_atomic, shared by its platform sides.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvx::atomic_file_names {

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

}  // namespace kvx::atomic_file_names
