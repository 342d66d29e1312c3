#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_front_end.h"
#include "platform/console.h"
#include "protocol/board.h"
#include "protocol/report.h"

namespace kvx {

/// The boards "--board" names: one board by its index, or every board the driver reaches.
struct BoardChoice {
  bool given = false;
  bool all = false;
  uint32_t index = 0;
};

/// One board's run under "--board all": what its header line and the exit status are made from.
struct BoardRun {
  uint32_t index = 0;
  std::string sn;  // as the board reported it; empty when it could not be read
  int exit_status = 0;
  ReportState report;                    // what the board's command reported
  std::vector<ConsoleMessage> messages;  // kept in document mode while the board's run went on
};

/// Reads the value of "--board": a decimal board index below kMaxBoards, or "all". false, with
/// the reason in `error`, for anything else.
[[nodiscard]] bool parse_board_choice(std::string_view value, BoardChoice* choice,
                                      std::string* error);

/// Refuses "--board" for a word that touches no board. Returns the exit status.
int refuse_board_option(Console& console, const char* word);

/// Runs one command line on the boards `choice` names: the command is prepared on `board`, the
/// driver probed through it, the choice checked against the boards it reaches, and the command
/// run on each in index order. One board is `board` itself; under "--board all" each board gets a
/// board context of its own, made from what `board` was prepared with. Returns the exit status
/// (for several boards, the worst of theirs). With "--board all", each board's run is added to
/// `runs` when it is given.
int board_front_end(int argc, char** argv, const BoardChoice& choice, Board& board, CommandRun& run,
                    std::vector<BoardRun>* runs = nullptr);

}  // namespace kvx
