#pragma once

#include <cstdint>
#include <string>

#include "frontend/upgrade_record.h"
#include "protocol/board.h"

namespace kvx {

/// A board's upgrade as its live progress line names it.
enum class BoardStep : uint8_t {
  kWaiting,
  kChecking,
  kLoader,
  kFirmware,
  kRestarting,
  kDataflashRead,
  kDataflashWrite,
  kDataflashVerify,
  kUpgraded,
  kFailed,
  kNotStarted,
  kCurrent,
};

/// Hears how far a board's upgrade is, on the thread that runs it. Percent -1: none.
class BoardProgressSink {
 public:
  virtual void step(BoardStep step, int percent) = 0;

 protected:
  ~BoardProgressSink() = default;
};

/// One board's upgrade on its board context, with the texts of the sequential run: the
/// announcement, the board's selection (when `select`), the firmware step, the pause and the
/// data flash step. Fills `record`, whose index and serial number are the caller's. Returns the
/// firmware step's result: nonzero means the run starts no further board. With `skip_current`,
/// a board that already holds the images (the plan's "current") is only read: one line says so.
int32_t upgrade_board(Board& board, const UpgradeImages& images, bool select,
                      BoardUpgradeRecord& record, BoardProgressSink* progress = nullptr,
                      bool skip_current = false);

/// The board's plan (`select`: the board of the record's index) into `record`: its action, the
/// firmware it runs, whether its loader answered, the time the reads took. A board that could not
/// be read gets a line naming it. Sends read commands only.
void plan_board(Board& board, const UpgradeImages& images, bool select, bool check_current,
                BoardUpgradeRecord& record);

}  // namespace kvx
