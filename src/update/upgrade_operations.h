#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/board.h"
#include "update/firmware_update.h"

namespace kvx {

/// One whole upgrade step on the board: 0 completed, -1 failed, 1 the channel could not be
/// opened. A null image (or length 0) sends what the board's transfer buffer already holds.
int32_t aprom_upgrade_operation(Board& board, const uint8_t* image, uint32_t length);
int32_t dataflash_upgrade_operation(Board& board, const uint8_t* image, uint32_t length);

/// What an upgrade run would do to a board.
enum class PlanAction : uint8_t {
  kUnknown,            // the board could not be read
  kUpgrade,            // older firmware, or the image's own version (sent again)
  kUpgradeFromLoader,  // its loader answers: an earlier transfer stopped half-way
  kRefuse,             // the firmware check refuses it: newer firmware, or another device
  kCurrent,            // the image's version, and its data flash as an upgrade would leave it
};

/// The action the firmware check's verdict makes (an equal version: sent again).
[[nodiscard]] PlanAction plan_action(FirmwareVerdict verdict);

/// A board's plan and what it was made from.
struct BoardPlan {
  PlanAction action = PlanAction::kUnknown;
  std::optional<uint32_t> device_id;
  std::optional<uint32_t> version;
  const char* unread = nullptr;  // kUnknown: what could not be read ("device ID", ...)
};

/// What an upgrade run would do to the board, learnt from read commands only: its device ID and
/// firmware version and, with `check_current` and the image's version on the board, its data
/// flash against `dataflash` merged as the upgrade merges it. The firmware check's rule decides;
/// nothing is printed but the failures of the reads.
BoardPlan plan_upgrade_operation(Board& board, std::span<const uint8_t> dataflash,
                                 bool check_current);

}  // namespace kvx
