#pragma once

#include <cstdint>
#include <optional>

#include "frontend/command_run.h"
#include "frontend/parse_command.h"
#include "protocol/board.h"

namespace kvx {

/// Exit statuses of the command tool.
inline constexpr int kCliExitDone = 0;
inline constexpr int kCliExitRefused = 1;
inline constexpr int kCliExitMcuStatus = 2;  // completed, but the MCU refused or did not keep it
inline constexpr int kCliExitFailed = 255;

/// The exit status of a command whose front end gave `result` (0, -1 or 1), with what the board's
/// outcome recorded while it ran.
[[nodiscard]] int command_exit_status(const Board& board, int result);

/// Runs one command line on `board`, whose port KVX_PORT names: 0 completed, -1 failed, 1
/// refused / usage shown / print-only word.
int command_front_end(int argc, char** argv, Board& board, CommandRun& run);

/// Makes a command line ready to run before any board is reached: parsed, its file read into
/// `board`, the words of "session check" taken into its session. 0 to go on; 1 when the run ends
/// here (all printed).
[[nodiscard]] int prepare_command(int argc, char** argv, Board& board, ParsedCommand& command);

/// Runs a prepared command on the board: 0 completed, -1 failed.
int run_prepared_command(Board& board, ParsedCommand& command, CommandRun& run);

/// Reads the file a parsed command names into the board: 0 to go on and run it; 1 when the run
/// ends here (the file could not be read, or "dflash list" has shown it).
[[nodiscard]] int read_command_file(Board& board, ParsedCommand& command);

}  // namespace kvx
