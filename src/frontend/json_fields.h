#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <cjson/cJSON.h>

// How documents spell the fields of records. One spelling per kind of field, so every record reads
// alike: numbers as numbers, flags as booleans, raw values and bytes as hexadecimal strings.

namespace kvx {

/// Text that came from the board (a fixed-width field): the bytes up to the first zero byte, with
/// any byte sequence that is not UTF-8 replaced by U+FFFD. Control characters stay (the JSON text
/// escapes them).
[[nodiscard]] std::string board_text(std::span<const uint8_t> bytes);

/// Text from the command line, the environment or a file name (any bytes) as board_text spells it.
[[nodiscard]] std::string utf8_text(std::string_view text);

/// Bytes as lower-case hexadecimal digits, two per byte, nothing between ("4b5658").
[[nodiscard]] std::string hex_bytes(std::span<const uint8_t> bytes);

/// A raw value (an ID, a register word) as "0x" and `digits` lower-case hexadecimal digits.
[[nodiscard]] std::string hex_value(uint32_t value, int digits);

void add_number(cJSON* object, const char* name, double value);
void add_bool(cJSON* object, const char* name, bool value);
void add_string(cJSON* object, const char* name, const std::string& value);
void add_null(cJSON* object, const char* name);
/// The number, or null when there is none.
void add_optional_number(cJSON* object, const char* name, std::optional<double> value);

/// A text field from the board: `name` with board_text and `name`_hex with every byte of the
/// field, so nothing the board sent is lost.
void add_board_text(cJSON* object, const char* name, std::span<const uint8_t> bytes);

}  // namespace kvx
