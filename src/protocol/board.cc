/*
 * Makes a board's session context on first use and hands out a board's report, leaving it empty
 * for the next command.
 */
#include "protocol/board.h"

#include <utility>

namespace kvx {

SessionContext& Board::session() {
  if (!session_) session_.emplace().reset(console());
  return *session_;
}

std::unique_ptr<Board> board_reached_as(const BoardLink& link) {
  auto board = std::make_unique<Board>(link.port, link.console());
  // Assigning through the BoardLink reference copies only the base; transfer, outcome, report and
  // session stay as the constructor made them.
  static_cast<BoardLink&>(*board) = link;
  return board;
}

ReportState take_report(Board& board) {
  return std::exchange(board.reported, {});
}

ReportState take_report_of(Board& board, std::optional<uint32_t> row) {
  ReportState taken = take_report(board);
  if (taken.result_row != row) taken.result.reset();
  return taken;
}

}  // namespace kvx
