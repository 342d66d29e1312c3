#pragma once

#include <cstdint>
#include <optional>

#include "frontend/parse_command.h"

namespace kvx {

/// How far a command line came, for its document.
struct CommandRun {
  std::optional<uint32_t> index;  // the command table row the words chose
  bool board_reached = false;     // the channel was opened for the command
};

/// Runs one command line: 0 completed, -1 failed, 1 refused / usage shown / print-only word.
int command_front_end(int argc, char** argv, CommandRun& run);

/// Opens the channel for a command and says how that went ("builtin-I2C open 0"); a failed open
/// is reported and the command goes on, its exchanges then failing on their own. Returns the
/// device handle.
uint32_t open_command_channel(CommandRun& run);

/// Reads the file a parsed command names: 0 to go on and run it; 1 when the run ends here (the
/// file could not be read, or "dflash list" has shown it).
[[nodiscard]] int read_command_file(ParsedCommand& command);

}  // namespace kvx
