#pragma once

#include <cstdint>
#include <optional>

#include "frontend/metrics_text.h"
#include "protocol/board.h"

namespace kvx {

/// The limits "temp set" stores on the board; its answer carries the temperatures.
struct TemperatureLimits {
  uint8_t low_c = 0;
  uint8_t high_c = 0;
  uint8_t sensor = 0;  // 0 the first sensor, 1 the second
};

/// Reads one board's health through `board`, with read-only queries only: device
/// ID, firmware version, serial number, the data flash's chip field, fans and beeper; and "temp
/// set" with `limits` when they are given. `select`: address board `index` first (extended
/// layout). Stops after the device ID when the board does not answer it. Prints nothing: the
/// operations' texts are the caller's to keep or drop.
BoardHealth read_board_health(Board& board, uint32_t index, bool select,
                              const std::optional<TemperatureLimits>& limits);

}  // namespace kvx
