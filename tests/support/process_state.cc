#include "support/process_state.h"

#include "platform/console.h"

namespace kvx::testing {

void reset_process_state() {
  default_console().set_verbose(false);
}

}  // namespace kvx::testing
