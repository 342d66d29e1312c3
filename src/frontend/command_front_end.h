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

/// Exit statuses of the command tool.
inline constexpr int kCliExitDone = 0;
inline constexpr int kCliExitRefused = 1;
inline constexpr int kCliExitMcuStatus = 2;  // completed, but the MCU refused or did not keep it
inline constexpr int kCliExitFailed = 255;

/// The exit status of a command whose front end gave `result` (0, -1 or 1), with what the outcome
/// state recorded while it ran.
[[nodiscard]] int command_exit_status(int result);

/// Runs one command line: 0 completed, -1 failed, 1 refused / usage shown / print-only word.
int command_front_end(int argc, char** argv, CommandRun& run);

/// Opens the channel for a command and says how that went ("builtin-I2C open 0"); a failed open
/// is reported and the command goes on, its exchanges then failing on their own. Returns the
/// device handle.
uint32_t open_command_channel(CommandRun& run);

/// Makes a command line ready to run before any board is reached: parsed, its file read, the
/// words of "session check" taken. 0 to go on; 1 when the run ends here (all printed).
[[nodiscard]] int prepare_command(int argc, char** argv, ParsedCommand& command);

/// Runs a prepared command on the board the channel addresses: 0 completed, -1 failed.
int run_prepared_command(ParsedCommand& command, CommandRun& run);

/// Reads the file a parsed command names: 0 to go on and run it; 1 when the run ends here (the
/// file could not be read, or "dflash list" has shown it).
[[nodiscard]] int read_command_file(ParsedCommand& command);

}  // namespace kvx
