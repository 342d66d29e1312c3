/*
 * Validates UTF-8 one sequence at a time: utf8_sequence takes the length from the lead byte and
 * narrows the second byte's range for leads that could start overlong, surrogate or above-U+10FFFF
 * forms, and is_utf8 steps through the span by those lengths.
 */
#include "platform/utf8.h"

namespace kvx {

size_t utf8_sequence(std::span<const uint8_t> bytes, size_t at) {
  const uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end gives 0 before any continuation byte is read, e.g. E2 82 as the
  // last two bytes needs three.
  if (at + length > bytes.size()) return 0;
  if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF) return 0;
  }
  return length;
}

bool is_utf8(std::span<const uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = utf8_sequence(bytes, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

bool is_control_sequence(std::span<const uint8_t> bytes, size_t at, size_t length) {
  if (length == 1) return bytes[at] < 0x20 || bytes[at] == 0x7F;
  return length == 2 && bytes[at] == 0xC2 && bytes[at + 1] <= 0x9F;
}

}  // namespace kvx
