#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "update/upgrade_operations.h"

namespace kvx {

/// The two images an upgrade run sends to every board.
struct UpgradeImages {
  std::span<const uint8_t> aprom;
  std::span<const uint8_t> dataflash;
};

enum class StepOutcome : uint8_t {
  kNotRun,
  kDone,    // completed and confirmed by the board
  kFailed,  // failed, refused by the MCU, or not confirmed
};

enum class BoardResult : uint8_t {
  kNotStarted,  // an earlier board's firmware step failed first
  kUpgraded,    // both steps done
  kFailed,
  kCurrent,  // --skip-current: it held what the upgrade would write; nothing was written
  kPlanned,  // --plan: read only, its action says what a run would do
};

/// A name as the summary table shows it and as a document spells it.
struct OutcomeName {
  const char* shown;
  const char* json;
};

/// By StepOutcome.
inline constexpr OutcomeName kStepNames[] = {
    {"-", "not_run"}, {"done", "done"}, {"failed", "failed"}};

[[nodiscard]] constexpr OutcomeName step_name(StepOutcome outcome) {
  return kStepNames[static_cast<size_t>(outcome)];
}
static_assert(std::string_view(step_name(StepOutcome::kNotRun).json) == "not_run" &&
              std::string_view(step_name(StepOutcome::kFailed).json) == "failed");

/// By PlanAction.
inline constexpr OutcomeName kActionNames[] = {{"unknown", "unknown"},
                                               {"upgrade", "upgrade"},
                                               {"upgrade from loader", "upgrade_from_loader"},
                                               {"refuse", "refuse"},
                                               {"current", "current"}};

[[nodiscard]] constexpr OutcomeName action_name(PlanAction action) {
  return kActionNames[static_cast<size_t>(action)];
}
static_assert(std::string_view(action_name(PlanAction::kUnknown).json) == "unknown" &&
              std::string_view(action_name(PlanAction::kUpgrade).json) == "upgrade" &&
              std::string_view(action_name(PlanAction::kUpgradeFromLoader).json) ==
                  "upgrade_from_loader" &&
              std::string_view(action_name(PlanAction::kRefuse).json) == "refuse" &&
              std::string_view(action_name(PlanAction::kCurrent).json) == "current");

/// What one board's upgrade did: filled by the run, read by the summary's printers.
struct BoardUpgradeRecord {
  uint32_t index = 0;
  std::string serial_number;                 // the board's bytes as the listing read them
  std::optional<uint32_t> firmware_before;   // the version the firmware check read
  std::optional<uint32_t> firmware_after;    // the version it runs after its firmware step
  bool found_in_loader = false;              // it reported its loader's device ID
  PlanAction action = PlanAction::kUnknown;  // what the firmware check (or the plan) made of it
  StepOutcome firmware = StepOutcome::kNotRun;
  StepOutcome dataflash = StepOutcome::kNotRun;
  uint32_t milliseconds = 0;  // from the board's announcement to the end of its last step
  BoardResult result = BoardResult::kNotStarted;
  std::vector<ConsoleMessage> messages;  // document mode: what its texts said of failures
};

/// Whether the board ended as the run asked: upgraded, left alone as current, or planned with a
/// known action.
[[nodiscard]] constexpr bool board_done(const BoardUpgradeRecord& r) {
  return r.result == BoardResult::kUpgraded || r.result == BoardResult::kCurrent ||
         (r.result == BoardResult::kPlanned && r.action != PlanAction::kUnknown);
}

/// How the board's upgrade ended: its result, and for a failure which step failed.
[[nodiscard]] constexpr OutcomeName result_name(const BoardUpgradeRecord& r) {
  switch (r.result) {
    case BoardResult::kUpgraded:
      return {"upgraded", "upgraded"};
    case BoardResult::kNotStarted:
      return {"not started", "not_started"};
    case BoardResult::kCurrent:
      return {"current", "current"};
    case BoardResult::kPlanned:
      return {"planned", "planned"};
    case BoardResult::kFailed:
      break;
  }
  return r.firmware == StepOutcome::kDone ? OutcomeName{"data flash failed", "dataflash_failed"}
                                          : OutcomeName{"firmware failed", "firmware_failed"};
}

/// What the upgrade form of a run covered: read by the document writer.
struct UpgradeOutcome {
  std::optional<uint32_t> boards_found;    // the count the probe read; none: none was read
  uint32_t side_by_side = 1;               // boards upgraded at the same time
  bool plan = false;                       // --plan: nothing was written
  bool skip_current = false;               // --skip-current
  std::vector<BoardUpgradeRecord> boards;  // the boards selected, in index order
};

}  // namespace kvx
