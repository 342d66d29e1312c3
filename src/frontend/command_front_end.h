#pragma once

namespace kvx {

/// Runs one command line: 0 completed, -1 failed, 1 refused / usage shown / print-only word.
int command_front_end(int argc, char** argv);

}  // namespace kvx
