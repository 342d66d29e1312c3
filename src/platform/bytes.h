#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kvx {

// Endian helpers: the only way multi-byte fields are read from or written to frames and images.
// A field that does not fit the span reads as 0 and is not written (the store reports false).

inline bool fits(std::span<const uint8_t> s, size_t offset, size_t width) {
  return offset <= s.size() && width <= s.size() - offset;
}

inline uint16_t load_be16(std::span<const uint8_t> s, size_t off) {
  if (!fits(s, off, 2)) return 0;
  return static_cast<uint16_t>((s[off] << 8) | s[off + 1]);
}
inline uint32_t load_be32(std::span<const uint8_t> s, size_t off) {
  if (!fits(s, off, 4)) return 0;
  return (uint32_t{s[off]} << 24) | (uint32_t{s[off + 1]} << 16) | (uint32_t{s[off + 2]} << 8) |
         uint32_t{s[off + 3]};
}
inline uint16_t load_le16(std::span<const uint8_t> s, size_t off) {
  if (!fits(s, off, 2)) return 0;
  return static_cast<uint16_t>(s[off] | (s[off + 1] << 8));
}
inline uint32_t load_le32(std::span<const uint8_t> s, size_t off) {
  if (!fits(s, off, 4)) return 0;
  return uint32_t{s[off]} | (uint32_t{s[off + 1]} << 8) | (uint32_t{s[off + 2]} << 16) |
         (uint32_t{s[off + 3]} << 24);
}
inline uint64_t load_le64(std::span<const uint8_t> s, size_t off) {
  if (!fits(s, off, 8)) return 0;
  return uint64_t{load_le32(s, off)} | (uint64_t{load_le32(s, off + 4)} << 32);
}

inline bool store_be16(std::span<uint8_t> s, size_t off, uint16_t v) {
  if (!fits(s, off, 2)) return false;
  s[off] = static_cast<uint8_t>(v >> 8);
  s[off + 1] = static_cast<uint8_t>(v);
  return true;
}
inline bool store_be32(std::span<uint8_t> s, size_t off, uint32_t v) {
  if (!fits(s, off, 4)) return false;
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return true;
}
inline bool store_le16(std::span<uint8_t> s, size_t off, uint16_t v) {
  if (!fits(s, off, 2)) return false;
  s[off] = static_cast<uint8_t>(v);
  s[off + 1] = static_cast<uint8_t>(v >> 8);
  return true;
}
inline bool store_le32(std::span<uint8_t> s, size_t off, uint32_t v) {
  if (!fits(s, off, 4)) return false;
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}
inline bool store_le64(std::span<uint8_t> s, size_t off, uint64_t v) {
  if (!fits(s, off, 8)) return false;
  for (int i = 0; i < 8; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}

/// A C string's bytes, without its terminating zero.
inline std::span<const uint8_t> text_bytes(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

/// The value of one hexadecimal digit of either case; -1 for any other character.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace kvx
