#include "frontend/board_selection.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "channel/device_channel.h"
#include "frontend/command_front_end.h"
#include "frontend/port_setup.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/identity_ops.h"
#include "session/session_context.h"

namespace kvx {

namespace {

constexpr std::string_view kAllBoards = "all";
constexpr const char* kHelpWord = "help";  // matched by its beginning, as the front end matches it

// "--board 2" or "--board all": how the lines about a choice name it.
std::string choice_text(const BoardChoice& choice) {
  return choice.all ? "--board all" : "--board " + std::to_string(choice.index);
}

// The number of boards the driver reaches, checked against the choice; 0 when no board is to be
// touched (the reason printed after whatever the probe printed).
uint32_t reachable_boards(Board& board, const BoardChoice& choice) {
  Console& console = board.console();
  const std::string name = choice_text(choice);
  uint32_t extended = 0;
  switch (probe_driver_version(board, kBuiltinI2cDevice, &extended)) {
    case 0:
      break;
    case -1:
      console.message(Severity::kError, "%s: the driver is not reachable\n", name.c_str());
      return 0;
    case -2:
      // A driver that delivers only the legacy layout reaches one board, which no frame names.
      if (choice.all || choice.index == 0) return 1;
      console.message(Severity::kError,
                      "%s: no such board; the driver addresses one board only, board 00\n",
                      name.c_str());
      return 0;
    default:
      console.message(Severity::kError, "%s: unexpected driver probe result\n", name.c_str());
      return 0;
  }
  uint32_t count = 0;
  (void)proble_driver_enclosure_cnt(board, kBuiltinI2cDevice, &count);
  if (count == 0) {
    console.message(Severity::kError, "%s: the driver reports no board\n", name.c_str());
  } else if (count == kEnclosureCountFailed) {
    console.message(Severity::kError, "%s: the board count could not be read\n", name.c_str());
  } else if (count > kMaxBoards) {
    console.message(Severity::kError,
                    "%s: the driver reports %u boards, more than the %u this tool addresses\n",
                    name.c_str(), static_cast<unsigned>(count), static_cast<unsigned>(kMaxBoards));
  } else if (!choice.all && choice.index >= count) {
    if (count == 1) {
      console.message(Severity::kError,
                      "%s: no such board; the driver reaches one board, board 00\n", name.c_str());
    } else {
      console.message(Severity::kError,
                      "%s: no such board; the driver reaches %u boards, 00 to %02u\n", name.c_str(),
                      static_cast<unsigned>(count), static_cast<unsigned>(count - 1));
    }
  } else {
    return count;
  }
  return 0;
}

// The line before a board's run.
void print_board_header(Console& console, const BoardRun& run) {
  console.print("[board %02u] SN ", static_cast<unsigned>(run.index));
  if (run.sn.empty()) {
    console.print("unreadable\n");
    return;
  }
  console.write_received(run.sn.data(), run.sn.size());
  console.print("\n");
}

// A board of the run under "--board all": its own context, reached as the prepared board reaches
// boards, at `index`. The command line's image and session are set by the caller.
std::unique_ptr<Board> board_at(const Board& prepared, uint32_t index) {
  std::unique_ptr<Board> board = board_reached_as(prepared);
  internal_set_enclosureID(*board, kBuiltinI2cDevice, index);
  return board;
}

// A failure outweighs a refusal, which outweighs the MCU's refusal, which outweighs success.
int worse_status(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kCliExitDone:
        return 0;
      case kCliExitMcuStatus:
        return 1;
      case kCliExitRefused:
        return 2;
      default:
        return 3;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

}  // namespace

bool parse_board_choice(std::string_view value, BoardChoice* choice, std::string* error) {
  *choice = {};
  choice->given = true;
  if (value == kAllBoards) {
    choice->all = true;
    return true;
  }
  uint32_t index = 0;
  bool digits = !value.empty();
  for (char c : value) {
    if (c < '0' || c > '9' || index >= kMaxBoards) {
      digits = false;
      break;
    }
    index = index * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!digits || index >= kMaxBoards) {
    *error = "option --board: \"" + std::string(value) + "\" is not a board index (0 to " +
             std::to_string(kMaxBoards - 1) + ") or \"all\"";
    return false;
  }
  choice->index = index;
  return true;
}

int refuse_board_option(Console& console, const char* word) {
  console.message(Severity::kError, "option --board: %s touches no board\n", word);
  return kCliExitRefused;
}

int board_front_end(int argc, char** argv, const BoardChoice& choice, Board& prepared,
                    CommandRun& command_run, std::vector<BoardRun>* kept) {
  Console& console = prepared.console();
  if (argc >= 2 && std::strncmp(argv[1], kHelpWord, std::strlen(kHelpWord)) == 0) {
    return refuse_board_option(console, kHelpWord);
  }
  if (const char* form = print_only_form(argc, argv); form != nullptr) {
    return refuse_board_option(console, form);
  }
  ParsedCommand command;
  if (const int result = prepare_command(argc, argv, prepared, command); result != 0) {
    return command_exit_status(prepared, result);
  }
  if (choice.all && command.action == CommandAction::kRunRow && command.index == kGetDataFlash) {
    console.message(Severity::kError,
                    "--board all: dflash get would write every board's image to one file; choose "
                    "one board\n");
    return kCliExitRefused;
  }
  InstalledPort port(prepared);
  if (!port.install()) return kCliExitRefused;
  const uint32_t count = reachable_boards(prepared, choice);
  if (count == 0) return kCliExitRefused;
  if (!choice.all) {
    internal_set_enclosureID(prepared, kBuiltinI2cDevice, choice.index);
    return command_exit_status(prepared, run_prepared_command(prepared, command, command_run));
  }
  // Every board starts from the same session, made once for the run.
  const SessionContext session = prepared.session();
  std::vector<BoardRun> runs;
  // The messages so far are about the command line, not about a board.
  std::vector<ConsoleMessage> leading = console.take_messages();
  for (uint32_t index = 0; index < count; ++index) {
    // The serial number is read through a board context of its own: its answer and outcome are
    // not the command's.
    BoardRun& run = runs.emplace_back(
        BoardRun{index, read_serial_number(*board_at(prepared, index)), kCliExitDone, {}, {}});
    print_board_header(console, run);
    const std::unique_ptr<Board> board = board_at(prepared, index);
    board->transfer = prepared.transfer;
    board->set_session(session);
    ParsedCommand board_command = command;  // an operation may change what it was given
    run.exit_status =
        command_exit_status(*board, run_prepared_command(*board, board_command, command_run));
    run.report = take_report_of(*board, command_run.index);
    run.messages = console.take_messages();
  }
  console.keep_messages(std::move(leading));
  int status = kCliExitDone;
  for (const BoardRun& run : runs) status = worse_status(status, run.exit_status);
  if (kept != nullptr) *kept = std::move(runs);
  return status;
}

}  // namespace kvx
