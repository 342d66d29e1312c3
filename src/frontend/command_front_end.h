#pragma once

#include "frontend/parse_command.h"

namespace kvx {

/// Runs one command line: 0 completed, -1 failed, 1 refused / usage shown / print-only word.
int command_front_end(int argc, char** argv);

/// Reads the file a parsed command names: 0 to go on and run it; 1 when the run ends here (the
/// file could not be read, or "dflash list" has shown it).
[[nodiscard]] int read_command_file(ParsedCommand& command);

}  // namespace kvx
