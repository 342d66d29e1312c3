#pragma once

namespace kvx::testing {

/// Puts every module's process-wide state back as a fresh process has it: the channel (its port
/// too), the command table, the verbose switch, the executor's operations, outcome and transfer
/// buffer, the known fan count, the session, the device image, the update's progress and the
/// upgrade run. Left alone: the console, which a test's capture owns, and the Windows driver
/// interface, which its fake driver installs and removes.
void reset_process_state();

}  // namespace kvx::testing
