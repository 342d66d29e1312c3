/*
 * Opens the built-in I2C device for a command and prints its handle or its failure.
 */
#include "frontend/command_run.h"

#include "channel/device_channel.h"
#include "platform/console.h"

namespace kvx {

int32_t open_command_channel(Board& board, CommandRun& run) {
  Console& console = board.console();
  // Set before opening, so a failed open still counts as reaching the board.
  run.board_reached = true;
  const int32_t opened = drv_open_device(board, kBuiltinI2cDevice);
  if (opened < 0) {
    console.message(Severity::kWarning, "builtin-I2C failed %x\n", static_cast<unsigned>(opened));
  } else {
    console.print("builtin-I2C open %x\n", static_cast<unsigned>(opened));
  }
  return opened;
}

}  // namespace kvx
