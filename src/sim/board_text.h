#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace kvx::sim {

// The human-readable side of a board: its text file (key=value lines, `#` comments) and the
// keys `kvx_sim set` and `kvx_sim show` use. Text fields are written as printable ASCII with
// "\\" and "\xNN" escapes; trailing zero bytes are left out.

/// The board's text file.
std::string format_board_info(const BoardInfo& info, uint32_t index);
/// Reads a board's text file; every key must be present once. Errors name the line.
[[nodiscard]] bool parse_board_info(std::string_view text, BoardInfo* info, std::string* error);

/// Sets one field, whether kept in the text file or in the data flash image.
[[nodiscard]] bool set_board_field(Board& board, std::string_view key, std::string_view value,
                                   std::string* error);

/// Every field of the board in the form `set` takes, with decoded values in comments.
std::string describe_board(const Board& board, uint32_t index);

/// The accepted keys, for help texts.
std::string board_field_keys();

/// Decimal or 0x-prefixed hexadecimal, nothing else; false when out of 0..max.
[[nodiscard]] bool parse_number(std::string_view text, uint32_t max, uint32_t* value);

}  // namespace kvx::sim
