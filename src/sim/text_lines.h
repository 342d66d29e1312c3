#pragma once

#include <string>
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

/// Reads the "key=value" lines of one of the board's state files; empty lines and lines starting
/// with '#' are passed over. `take(key, value, &why)` takes one line or says why it refuses it.
/// A line without '=' or a refused one ends the reading: false, `error` "line N: reason".
template <typename Take>
[[nodiscard]] bool read_key_value_lines(std::string_view text, Take take, std::string* error) {
  std::string_view row;
  for (size_t number = 1; next_line(text, &row); ++number) {
    if (row.empty() || row[0] == '#') continue;
    const size_t eq = row.find('=');
    std::string why;
    if (eq == std::string_view::npos) {
      why = "expected key=value";
    } else if (take(row.substr(0, eq), row.substr(eq + 1), &why)) {
      continue;
    }
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

}  // namespace kvx::sim
