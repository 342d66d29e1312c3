/*
 * Resets the process-wide state that verbose_state() returns.
 */
#include "support/process_state.h"

#include "platform/verbose.h"

namespace kvx::testing {

void reset_process_state() {
  verbose_state().reset();
}

}  // namespace kvx::testing
