/*
 * Writes and reads the values of key=value lines that hold bytes separated by blanks, in decimal
 * or two-digit hex, such as "leds=1 0 1 0 0 0 0 1". format_byte_line produces a whole line, and
 * parse_byte_values turns just the value text back into bytes.
 */
#include "sim/byte_lines.h"

#include <algorithm>
#include <cstdio>

namespace kvx::sim {

std::string format_byte_line(std::string_view key, std::span<const uint8_t> bytes, ByteBase base) {
  std::string out(key);
  out += '=';
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, base == ByteBase::kHex ? "%s%02x" : "%s%u", i == 0 ? "" : " ",
                  static_cast<unsigned>(bytes[i]));
    out += buf;
  }
  return out + "\n";
}

// Splits at spaces and skips runs of them; an empty or all-blank value gives no bytes and
// succeeds. Only each token is checked, not how many there are.
bool parse_byte_values(std::string_view key, std::string_view text, ByteBase base,
                       std::vector<uint8_t>* bytes, std::string* error) {
  std::string_view rest = text;
  bytes->clear();
  const unsigned radix = base == ByteBase::kHex ? 16 : 10;
  const size_t max_digits = base == ByteBase::kHex ? 2 : 3;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    unsigned value = 0;
    bool ok = token.size() <= max_digits;
    for (char c : token) {
      // 16 marks a non-digit. It is at least the radix in both bases, so such a character fails
      // the token; "0x1" in decimal stops at the 'x'.
      unsigned d = 16;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      if (radix == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      if (radix == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      ok = ok && d < radix;
      value = value * radix + d;
    }
    // Length is capped first, so the decimal token "256" passes the digit test and fails here on
    // value, while "1000" fails on length.
    if (!ok || value > 255) {
      *error = std::string(key) + ": '" + std::string(token) + "' is not a " +
               (radix == 16 ? "hexadecimal" : "decimal") + " byte";
      return false;
    }
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace kvx::sim
