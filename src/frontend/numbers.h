#pragma once

#include <cstdint>

namespace kvx {

/// Number words of the command grammar: optional blanks, an optional sign, then digits up to the
/// first other character; no digits reads as 0. Out-of-range values saturate.
int64_t parse_decimal_word(const char* word);
/// Likewise with hexadecimal digits and an optional "0x"/"0X" prefix; a minus sign negates
/// modulo 2^32.
uint32_t parse_hex_word(const char* word);

/// The low 8 bits, as a number stored into one parameter byte keeps.
inline uint8_t low_byte(int64_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace kvx
