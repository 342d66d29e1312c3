#pragma once

#include <cstdint>
#include <optional>

#include "frontend/rack_upgrade.h"
#include "frontend/upgrade_options.h"
#include "frontend/upgrade_record.h"
#include "platform/console.h"
#include "protocol/board.h"

namespace kvx {

/// Exit statuses of the upgrade tool.
inline constexpr int kUpgradeExitDone = 0;
inline constexpr int kUpgradeExitRefused = 1;   // help, a refused form, no driver, no board
inline constexpr int kUpgradeExitFailed = 255;  // a board's firmware or data flash step failed

/// What a run found beyond the front end's own result: `step_failed` is set when any board's step
/// did not leave the board as asked (failed, refused by the MCU, or not confirmed by the
/// read-back).
struct UpgradeRunState {
  bool step_failed = false;
  std::optional<UpgradeOutcome> outcome;  // the upgrade form ran (or was refused its port)
};

/// No arguments: upgrade every board that `board`'s port reaches (with `options`: the boards
/// they select, side by side when asked, each board through a port from `make_port`, then a
/// summary), each board in a context of its own; `board` lists them. "help": the help lines.
/// "FILE FILE gen": convert both files into source arrays. 0 success, 1 refused form or failure
/// of its own, or the failed APROM step's result. What the run found goes to `state`.
int upgrade_front_end(Board& board, UpgradeRunState& state, int argc, char** argv,
                      const UpgradeImages& images, const UpgradeOptions& options = {},
                      const BoardPortMaker& make_port = {});

/// The exit status of a run whose front end gave `result`.
int upgrade_exit_status(const UpgradeRunState& state, int result);

/// Entry of the upgrade tool: banner, verbose switch, leading options, the port KVX_PORT names
/// (upgrade form only), front end. Returns the exit status.
int upgrade_main(Console& console, int argc, char** argv, const UpgradeImages& images);

}  // namespace kvx
