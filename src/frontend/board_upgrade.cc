/*
 * Upgrades or only plans one board on its board context, printing the lines of the sequential run
 * and filling a BoardUpgradeRecord. plan_board sends reads only, through plan_upgrade_operation,
 * and copies the plan into the record. upgrade_board can first make the same check to skip a board
 * that is already current. It then runs the firmware step, pauses, silently confirms that the
 * board runs the new application, and runs the data flash step. For the length of a run,
 * ProgressRelay hooks the update layer's phase reports to a BoardProgressSink, and its destructor
 * removes the hook.
 */
#include "frontend/board_upgrade.h"

#include "channel/device_channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "protocol/identity_ops.h"
#include "update/firmware_update.h"
#include "update/upgrade_operations.h"

namespace kvx {

namespace {

// The pause follows the kRestarting step and comes before firmware_confirmed queries the board, so
// the board is not asked for its identity the moment the firmware step returns.
constexpr uint32_t kBeforeDataflashPauseMs = 5000;

// The return after the switch covers a value outside the listed phases, which the progress line
// then shows as checking.
BoardStep step_of(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::kLoader:
      return BoardStep::kLoader;
    case UpdatePhase::kFirmware:
      return BoardStep::kFirmware;
    case UpdatePhase::kDataflashRead:
      return BoardStep::kDataflashRead;
    case UpdatePhase::kDataflashWrite:
      return BoardStep::kDataflashWrite;
    case UpdatePhase::kDataflashVerify:
      return BoardStep::kDataflashVerify;
  }
  return BoardStep::kChecking;
}

// Passes the update layer's phases and percents on to the board's sink while the board runs.
class ProgressRelay {
 public:
  // The sink is the hook's context pointer, which lets the lambda capture nothing. With no sink,
  // the board's existing hook is left as it is.
  ProgressRelay(Board& board, BoardProgressSink* sink) : board_(board), sink_(sink) {
    if (sink_ == nullptr) return;
    board_.update.progress_hook = {[](void* context, UpdatePhase phase, int percent) {
                                     static_cast<BoardProgressSink*>(context)->step(step_of(phase),
                                                                                    percent);
                                   },
                                   sink_};
  }
  // Runs on every return from upgrade_board, early ones included, so that later update work on
  // this board reports nothing to this sink.
  ~ProgressRelay() {
    if (sink_ != nullptr) board_.update.progress_hook = {};
  }
  // A copy's destructor would clear the board's hook a second time, while the original still
  // expects it to be set.
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;
  // Used for the steps the update layer does not report itself; a percent of -1 means none.
  void step(BoardStep step) {
    if (sink_ != nullptr) sink_->step(step, -1);
  }

 private:
  Board& board_;
  BoardProgressSink* sink_;
};

// The line that opens a board's upgrade: the board named by its serial number.
void announce_board(Console& console, const std::string& sn) {
  console.print("Start to upgrade firmware of Stellamar Controller ");
  console.print("SN(");
  // The serial number goes through write_received with its own size rather than as a format
  // argument, so it is written byte for byte, and as nothing when it is empty.
  console.write_received(sn.data(), sn.size());
  console.print(")\n");
}

// The board now runs the new application: checked silently, so the printed lines stay those of
// the run.
bool firmware_confirmed(Board& board, BoardUpgradeRecord& record) {
  // Failing to open the device, or either query getting no answer, counts as not confirmed rather
  // than as an error. firmware_after is set only when both queries answered.
  if (drv_open_device(board, kBuiltinI2cDevice) < 0) return false;
  uint32_t device_id = 0;
  uint32_t version = 0;
  const bool answered =
      query_device_id(board, device_id) == 0 && query_firmware_version(board, version) == 0;
  drv_close_device(board);
  if (!answered) return false;
  record.firmware_after = version;
  // Confirmed only for the application's device id, not the loader's, together with exactly the
  // new version.
  return device_id == kApplicationDeviceId && version == kNewFirmwareVersion;
}

// The record's view of what the reads found.
void take_plan(const BoardPlan& plan, BoardUpgradeRecord& record) {
  record.action = plan.action;
  record.firmware_before = plan.version;
  // A device id equal to kInterruptedDeviceId is taken to mean that the board was found sitting in
  // its loader.
  record.found_in_loader = plan.device_id == kInterruptedDeviceId;
}

}  // namespace

void plan_board(Board& board, const UpgradeImages& images, bool select, bool check_current,
                BoardUpgradeRecord& record) {
  Console& console = board.console();
  // The clock starts before the selection, so milliseconds includes it. The result is kPlanned
  // whatever the action; an unknown action only adds the error line.
  const uint32_t start = platform_tick_ms();
  if (select) internal_set_enclosureID(board, kBuiltinI2cDevice, record.index);
  const BoardPlan plan = plan_upgrade_operation(board, images.dataflash, check_current);
  take_plan(plan, record);
  record.result = BoardResult::kPlanned;
  record.milliseconds = platform_tick_ms() - start;
  if (plan.action == PlanAction::kUnknown) {
    console.message(Severity::kError,
                    "board %02u: its %s could not be read: what an upgrade would do is unknown\n",
                    static_cast<unsigned>(record.index), plan.unread);
  }
}

int32_t upgrade_board(Board& board, const UpgradeImages& images, bool select,
                      BoardUpgradeRecord& record, BoardProgressSink* progress, bool skip_current) {
  Console& console = board.console();
  const uint32_t start = platform_tick_ms();
  ProgressRelay relay(board, progress);
  // Sets the result and the time, then reports the matching final step. Each of the three returns
  // below calls it first.
  const auto finish = [&](BoardResult result) {
    record.result = result;
    record.milliseconds = platform_tick_ms() - start;
    relay.step(result == BoardResult::kUpgraded  ? BoardStep::kUpgraded
               : result == BoardResult::kCurrent ? BoardStep::kCurrent
                                                 : BoardStep::kFailed);
  };

  // A current plan ends the run here with status 0 and nothing written. An unknown plan warns and
  // falls through to the full upgrade, and so does any other action.
  if (skip_current) {
    if (select) internal_set_enclosureID(board, kBuiltinI2cDevice, record.index);
    relay.step(BoardStep::kChecking);
    const BoardPlan plan = plan_upgrade_operation(board, images.dataflash, true);
    if (plan.action == PlanAction::kCurrent) {
      take_plan(plan, record);
      console.print("Stellamar Controller SN(");
      console.write_received(record.serial_number.data(), record.serial_number.size());
      console.print(
          ") is current: firmware %08x and its data flash as the upgrade would leave "
          "them, nothing written\n",
          static_cast<unsigned>(*plan.version));
      finish(BoardResult::kCurrent);
      return 0;
    }
    if (plan.action == PlanAction::kUnknown) {
      console.message(Severity::kWarning,
                      "board %02u: its %s could not be read: not known to be current, upgraded\n",
                      static_cast<unsigned>(record.index), plan.unread);
    }
  }

  announce_board(console, record.serial_number);
  // The board is selected again after the announcement, so the full run keeps the order of the
  // sequential run's texts even after the check above.
  if (select) internal_set_enclosureID(board, kBuiltinI2cDevice, record.index);
  relay.step(BoardStep::kChecking);
  UpdateState& update = board.update;
  // Cleared so that a true value can only come from this firmware step's own read. In that case
  // the record takes the device id, version and action from that read instead of from a plan.
  update.board_checked = false;
  const int32_t firmware = aprom_upgrade_operation(board, images.aprom.data(),
                                                   static_cast<uint32_t>(images.aprom.size()));
  if (update.board_checked) {
    record.found_in_loader = update.board_device_id == kInterruptedDeviceId;
    record.firmware_before = update.board_version;
    record.action = plan_action(firmware_verdict(update.board_device_id, update.board_version,
                                                 kNewFirmwareVersion, kApplicationDeviceId));
  }
  // An MCU that refused the announcement lets the step complete with nothing sent.
  const bool refused = board.outcome.nonzero_status_reported;
  // A nonzero status returns at once and skips the data flash step; per the header, the run then
  // starts no further board.
  if (firmware != 0) {
    record.firmware = StepOutcome::kFailed;
    finish(BoardResult::kFailed);
    return firmware;
  }

  relay.step(BoardStep::kRestarting);
  board.driver().sleep_ms(kBeforeDataflashPauseMs);
  const bool confirmed = firmware_confirmed(board, record);
  // A board that refused the announcement fails the firmware step even when it confirms the new
  // application.
  record.firmware = confirmed && !refused ? StepOutcome::kDone : StepOutcome::kFailed;
  // The data flash step runs even when the firmware was not confirmed; the board then still ends
  // as failed.
  const int32_t dataflash = dataflash_upgrade_operation(
      board, images.dataflash.data(), static_cast<uint32_t>(images.dataflash.size()));
  // The data flash counts as written only if the step returned 0, the board reported no nonzero
  // status and the read-back matched the image.
  const bool written =
      dataflash == 0 && !board.outcome.nonzero_status_reported && !board.update.readback_differs;
  record.dataflash = written ? StepOutcome::kDone : StepOutcome::kFailed;
  finish(record.firmware == StepOutcome::kDone && written ? BoardResult::kUpgraded
                                                          : BoardResult::kFailed);
  // Returns 0 even for a failed board once the firmware step returned 0, so a data flash failure
  // fails this board but lets the run go on.
  return 0;
}

}  // namespace kvx
