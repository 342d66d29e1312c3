#pragma once

#include <cstdint>
#include <optional>

#include "protocol/board.h"

namespace kvx {

/// How far a command line came, for its document.
struct CommandRun {
  std::optional<uint32_t> index;  // the command table row the words chose
  bool board_reached = false;     // the channel was opened for the command
};

/// Opens the board's channel for a command and says how that went ("builtin-I2C open 0"); a
/// failed open is reported and the command goes on, its exchanges then failing on their own.
/// Returns what the open gave.
int32_t open_command_channel(Board& board, CommandRun& run);

}  // namespace kvx
