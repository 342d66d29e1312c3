#pragma once

#include "frontend/command_run.h"
#include "frontend/parse_command.h"
#include "platform/console.h"
#include "protocol/board.h"
#include "session/session_check.h"

namespace kvx {

/// Takes the words of "session check" (user, key, algorithm) into the board's session context
/// before the board is reached: 0 to go on, 1 refused here (printed).
[[nodiscard]] int prepare_session_check(Board& board, const SessionCheckWords& words);

/// Runs a prepared "session check" on the board: 0 established (or refused by the board, which
/// its outcome records for the exit status), -1 failed.
int run_session_check(Board& board, CommandRun& run);

/// The text form of a check's record.
void print_session_check(Console& console, const SessionCheckRecord& record);

}  // namespace kvx
