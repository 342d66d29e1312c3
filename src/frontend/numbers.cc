/*
 * Parses numeric command words leniently: leading blanks and one sign are skipped, digits are read
 * up to the first non-digit, and anything after that is ignored. Results saturate instead of
 * overflowing. Decimal words clamp to the int32 range, and hex words clamp to 0xFFFFFFFF before a
 * minus sign negates them modulo 2^32.
 */
#include "frontend/numbers.h"

#include <cctype>
#include <limits>

#include "platform/bytes.h"

namespace kvx {

namespace {

const char* skip_blanks(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace

int64_t parse_decimal_word(const char* word) {
  const char* p = skip_blanks(word);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit + 1;  // saturate; keeps the arithmetic defined
  }
  // A negative overflow gives kLimit + 1, so the result is the int32 minimum; a positive overflow
  // gives the maximum.
  if (value > kLimit) value = negative ? kLimit + 1 : kLimit;
  return negative ? -value : value;
}

uint32_t parse_hex_word(const char* word) {
  const char* p = skip_blanks(word);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // The prefix is skipped only when a hex digit follows, so "0x" alone parses as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
  uint64_t value = 0;
  for (int d; (d = hex_digit(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu + uint64_t{1};
  }
  if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(value);
  // Negation wraps, so "-1" gives 0xFFFFFFFF.
  return negative ? 0u - v : v;
}

}  // namespace kvx
