#pragma once

namespace kvx::testing {

/// Puts the verbose switch back as a fresh process has it. Everything a board's conversation
/// keeps is in its board context, which a test makes fresh; the console belongs to a test's
/// capture.
void reset_process_state();

}  // namespace kvx::testing
