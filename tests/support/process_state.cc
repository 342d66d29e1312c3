#include "support/process_state.h"

#include "channel/device_channel.h"
#include "frontend/upgrade_front_end.h"
#include "platform/verbose.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/executor.h"
#include "session/session_context.h"
#include "update/device_image.h"
#include "update/firmware_update.h"

namespace kvx::testing {

void reset_process_state() {
  channel_state().reset();
  command_table_state().reset();
  verbose_state().reset();
  executor_state().reset();
  outcome_state().reset();
  transfer_state().reset();
  fan_state().reset();
  session_context().reset();
  device_image_state().reset();
  update_state().reset();
  upgrade_run_state().reset();
}

}  // namespace kvx::testing
