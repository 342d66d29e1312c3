#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "channel/driver_port.h"
#include "frontend/board_upgrade.h"
#include "frontend/upgrade_record.h"
#include "platform/console.h"

namespace kvx {

/// Makes the port one board's thread talks through: a port of its own to the driver the run
/// probed, saying on `console` why it failed. nullptr: none (the maker has said why).
using BoardPortMaker = std::function<std::unique_ptr<DriverPort>(Console& console)>;

/// How a rack upgrade runs its boards side by side.
struct RackRun {
  UpgradeImages images;
  uint32_t at_once = 1;       // boards upgraded at the same time, at least 1
  uint32_t extended = 0;      // the pass-through layout the probe found
  BoardPortMaker make_port;   // empty: the port KVX_PORT names
  bool skip_current = false;  // boards that hold the images are only read
};

/// Upgrades the boards of `records` (index and serial number filled) in the order given, up to
/// `at_once` of them at a time, each on a thread of its own with a board context of its own. Each
/// board's texts, those of the sequential run, are printed whole when it ends, in the order the
/// boards end. While the run lasts, an error stream that is a terminal shows one line per board,
/// redrawn in place. A firmware step that fails stops the start of the boards not yet started;
/// the running ones finish. Returns the first failed firmware step's result, or 0.
int32_t run_rack_upgrade(Console& console, const RackRun& run,
                         std::span<BoardUpgradeRecord> records);

/// Runs `job(i, board)` for every i below `count`, up to `at_once` at a time, each on a thread
/// with a board context of its own (a port from `make_port`, the layout `extended`) whose console
/// texts are collected, not printed. `board` is null when no port could be made (the reason is
/// among the texts). Gives each job's texts, by i, for the caller to print in its own order.
std::vector<ConsoleBuffer> run_side_by_side(
    Console& console, size_t count, uint32_t at_once, uint32_t extended,
    const BoardPortMaker& make_port,
    const std::function<void(size_t i, Board* board, Console& console)>& job);

/// A board's live line (no line end): index, serial number (as shown_on_terminal shows it, line
/// breaks, tabs and zero bytes as '?' too), step and percent.
std::string progress_line(const BoardUpgradeRecord& record, BoardStep step, int percent);

}  // namespace kvx
