#pragma once

#include "frontend/command_front_end.h"
#include "frontend/parse_command.h"
#include "session/session_check.h"

namespace kvx {

/// Runs "session check": 0 established (or refused by the board, which the outcome state records
/// for the exit status), -1 failed, 1 refused here before anything was sent.
int session_check_front_end(const SessionCheckWords& words, CommandRun& run);

/// The text form of a check's record.
void print_session_check(const SessionCheckRecord& record);

}  // namespace kvx
