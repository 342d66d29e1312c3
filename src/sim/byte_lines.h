#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::sim {

// "key=value" lines whose value is a list of bytes separated by blanks, for the board's state
// files that hold bytes rather than texts.

enum class ByteBase : uint8_t { kDecimal, kHex };

/// "key=b0 b1 ...\n"; hexadecimal bytes as two digits.
std::string format_byte_line(std::string_view key, std::span<const uint8_t> bytes, ByteBase base);

/// Splits "key=..." and reads the bytes; false with a reason for a bad byte or a missing '='.
[[nodiscard]] bool parse_byte_line(std::string_view row, ByteBase base, std::string_view* key,
                                   std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kvx::sim
