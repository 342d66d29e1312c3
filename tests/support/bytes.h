#pragma once

// Byte lists for tests: frames, answers and fields written out by hand.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::testing {

using Bytes = std::vector<uint8_t>;

/// The characters of `s` as bytes, zero bytes included.
inline Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

/// A text field of `width` bytes: `s` zero-padded, or cut to the width.
inline Bytes text(std::string_view s, size_t width) {
  // Sized first: g++ 12 at -O3 takes a resize of a copied vector for an overrun.
  Bytes out(width, 0);
  std::copy_n(s.begin(), std::min(width, s.size()), out.begin());
  return out;
}

/// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// The bytes as characters, zero bytes included.
inline std::string str(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}

/// Two lowercase hexadecimal digits a byte, `separator` between bytes.
inline std::string hex(std::span<const uint8_t> b, std::string_view separator = "") {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i != 0) out += separator;
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

/// Bytes from hexadecimal digits, two a byte; blanks between them are passed over.
inline Bytes unhex(std::string_view digits) {
  Bytes out;
  int high = -1;
  for (char c : digits) {
    if (c == ' ') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace kvx::testing
