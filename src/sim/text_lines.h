#pragma once

#include <string_view>

namespace kvx::sim {

/// Takes the next line (without its line feed) off the front of `text`; false when none is left.
inline bool next_line(std::string_view& text, std::string_view* row) {
  if (text.empty()) return false;
  const size_t end = text.find('\n');
  *row = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return true;
}

}  // namespace kvx::sim
