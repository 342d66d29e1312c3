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

/// Reads the bytes of the line of `key` (its value, see read_key_value_lines); false with a reason
/// for a bad byte.
[[nodiscard]] bool parse_byte_values(std::string_view key, std::string_view value, ByteBase base,
                                     std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kvx::sim
