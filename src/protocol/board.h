#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "protocol/report.h"
#include "session/session_context.h"

// The board context: everything one board's conversation keeps, made by the caller (one per
// board) and passed by reference to every operation. Two boards never share one, whether they
// are worked from one thread or from several.

namespace kvx {

inline constexpr uint32_t kTransferBufferSize = 524288;
inline constexpr uint32_t kDeviceImageSize = 12288;

/// The image being sent to the MCU (or converted), with its length.
struct TransferState {
  // On the heap, once per board: it is too large for a stack.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kTransferBufferSize);
  uint32_t image_length = 0;
  std::string file;  // the file the image was read from; empty for one compiled in
};

/// What the last command told the exit status: set when an operation reported a nonzero MCU status
/// but still returned 0, so a script can tell "completed" from "completed, MCU refused".
struct OutcomeState {
  bool nonzero_status_reported = false;
  bool short_read = false;         // the driver delivered fewer bytes than the operation keeps
  bool read_back_differs = false;  // a write's read-back is not what was sent
  bool file_not_written = false;   // the command read its data but could not write its file
  bool board_refused() const { return nonzero_status_reported || read_back_differs; }
  /// What was printed is incomplete or went nowhere, though the operation's result is not a
  /// failure.
  bool incomplete() const { return short_read || file_not_written; }
};

/// Fans the board reported last: sizes the next fan response.
struct FanState {
  static constexpr uint16_t kInitialCount = 4;
  uint16_t known_fan_count = kInitialCount;
};

/// The data flash image read back from the MCU (or from a file for "dflash list").
struct DeviceImageState {
  std::array<uint8_t, kDeviceImageSize> buffer{};
  uint32_t length = 0;
};

/// Phases of the upgrade steps that tell how far they are.
enum class UpdatePhase : uint8_t {
  kLoader,           // switching the MCU into its loader
  kFirmware,         // sending the firmware image
  kDataflashRead,    // reading the board's data flash image
  kDataflashWrite,   // sending the new data flash image
  kDataflashVerify,  // reading it back
};

/// Where the steps report their phase and percent besides what they print: a caller that shows
/// progress its own way (a board's live line in a rack upgrade) sets it. Percent -1: the phase
/// has just begun.
struct ProgressHook {
  void (*report)(void* context, UpdatePhase phase, int percent) = nullptr;
  void* context = nullptr;
};

/// Transfer progress and what the last upgrade steps found. Plain data of the update steps, kept
/// here so that the board that carries it is the one the operations take.
struct UpdateState {
  uint32_t progress = 0;          // bytes handed to update_continue since the transfer began
  bool readback_differs = false;  // the last data flash update read back other bytes
  // What the last firmware version check read from the board (both queries answered).
  bool board_checked = false;
  uint32_t board_device_id = 0;
  uint32_t board_version = 0;
  UpdatePhase phase = UpdatePhase::kFirmware;  // the phase later percents belong to
  ProgressHook progress_hook;
};

/// One board's conversation: its channel link (port, enclosure, layout, trace, secret masking)
/// and what the operations keep between and across exchanges.
struct Board : BoardLink {
  Board(DriverPort* driver_port, Console& board_console) : BoardLink(driver_port, board_console) {}

  TransferState transfer;
  OutcomeState outcome;
  ReportState reported;  // what the command run on this board reported
  FanState fans;
  DeviceImageState device_image;
  UpdateState update;

  /// The secure session's context, made on first use: its settings are read (and a bad one
  /// reported) then, not before.
  SessionContext& session();
  /// Replaces the session context with one prepared elsewhere.
  void set_session(const SessionContext& context) { session_ = context; }

 private:
  std::optional<SessionContext> session_;
};

/// A fresh board context that reaches its board as `link` does: the same port, layout, trace and
/// enclosure. Nothing else of the other conversation comes with it.
std::unique_ptr<Board> board_reached_as(const BoardLink& link);

/// Prints the record as the command's printout shows it and keeps it as the command's result.
/// A command reports one record, after its exchanges: a second replaces the first.
template <Reportable R>
void report(Board& board, const R& record) {
  print_text(board.console(), record);
  board.reported.result = record;
  board.reported.result_row = board.reported.exchange_row;
}

/// Prints and keeps the record that sums up a command of several exchanges as the result of its own
/// row, `row`: its last exchange may be another row's (a read-back).
template <Reportable R>
void report_as(Board& board, uint32_t row, const R& record) {
  print_text(board.console(), record);
  board.reported.result = record;
  board.reported.result_row = row;
}

/// The record and status reported since the last call; the board's report is left empty.
[[nodiscard]] ReportState take_report(Board& board);

/// The report of a command run on `row` (none: a command of no row, such as "session check"),
/// taken: its result is dropped when it decodes another row's exchange, which the command made
/// along the way (the reset after a firmware transfer is not the transfer's result).
[[nodiscard]] ReportState take_report_of(Board& board, std::optional<uint32_t> row);

}  // namespace kvx
