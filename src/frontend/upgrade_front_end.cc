#include "frontend/upgrade_front_end.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "frontend/banner.h"
#include "frontend/board_upgrade.h"
#include "frontend/file_load.h"
#include "frontend/json_document.h"
#include "frontend/port_setup.h"
#include "frontend/source_array.h"
#include "frontend/upgrade_summary.h"
#include "platform/console.h"
#include "protocol/board.h"
#include "protocol/identity_ops.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"
#include "update/upgrade_operations.h"

namespace kvx {

namespace {

constexpr const char* kProductName = "Falcet 512";

int refuse_form(Console& console) {
  console.message(Severity::kError, "This operation NOT permitted!!!\n");
  return 1;
}

int print_help(Console& console) {
  console.message(Severity::kInfo, "Command format as below: \nkvx_cli.exe \n");
  return 1;
}

// The rack options name boards to upgrade: they go with no other form.
int refuse_rack_form(Console& console, const char* word, const UpgradeOptions& options) {
  if (options.boards.empty() && options.at_once == 0) {
    console.message(Severity::kError,
                    "--plan and --skip-current go with the upgrade of the boards only, not with "
                    "\"%s\"\n",
                    word);
    return 1;
  }
  const bool digits = *word != '\0' && std::strspn(word, "0123456789") == std::strlen(word);
  const std::string hint = options.at_once != 0 && !options.at_once_given && digits
                               ? std::string(" (write --parallel=") + word + ")"
                               : std::string();
  console.message(Severity::kError,
                  "--board and --parallel go with the upgrade of the boards only, not with "
                  "\"%s\"%s\n",
                  word, hint.c_str());
  return 1;
}

// A board count the listing cannot serve ends the run before any board is touched.
bool count_usable(Console& console, uint32_t count) {
  if (count == 0) {
    console.message(Severity::kError, "No board found: nothing to upgrade\n");
  } else if (count == kEnclosureCountFailed) {
    console.message(Severity::kError, "The board count could not be read: nothing to upgrade\n");
  } else if (count > kMaxBoards) {
    console.message(Severity::kError,
                    "%u boards found, more than the %u this tool upgrades: nothing to upgrade\n",
                    static_cast<unsigned>(count), static_cast<unsigned>(kMaxBoards));
  } else {
    return true;
  }
  return false;
}

void note_result(UpgradeRunState& state, const BoardUpgradeRecord& record) {
  if (!board_done(record)) state.step_failed = true;
}

UpgradeOutcome& outcome(UpgradeRunState& state) {
  std::optional<UpgradeOutcome>& o = state.outcome;
  return o ? *o : o.emplace();
}

// One board, one after another, in a context of its own reached as the listing reached boards:
// the messages its run keeps go with its record.
int32_t run_board(const Board& listing, const UpgradeImages& images, bool select,
                  BoardUpgradeRecord& record, bool skip_current = false) {
  Console& console = listing.console();
  std::vector<ConsoleMessage> earlier = console.take_messages();
  const std::unique_ptr<Board> board = board_reached_as(listing);
  const int32_t result = upgrade_board(*board, images, select, record, nullptr, skip_current);
  record.messages = console.take_messages();
  console.keep_messages(std::move(earlier));
  return result;
}

// The boards a run covered, given the highest index first, kept in index order.
void keep_boards(UpgradeRunState& state, std::vector<BoardUpgradeRecord> records) {
  std::reverse(records.begin(), records.end());
  outcome(state).boards = std::move(records);
}

// What the probe found: the board count, or only one board reached.
struct Probed {
  bool done = false;  // false: refused, its line printed
  bool one_board = false;
  uint32_t extended = 0;
  uint32_t count = 0;
};

Probed probe_boards(Board& board, UpgradeRunState& state) {
  Console& console = board.console();
  Probed p;
  switch (probe_driver_version(board, kBuiltinI2cDevice, &p.extended)) {
    case 0:
      break;
    case -1:
      console.message(Severity::kError, "Driver not ready, or no device!\n");
      return p;
    case -2:
      console.message(
          Severity::kWarning,
          "[Warning] Please upgrade driver to v1.2.29.0, now only support one card upgrade!\n");
      p.done = true;
      p.one_board = true;
      return p;
    case -3:
      console.message(Severity::kError, "Bad device type input!\n");
      return p;
    default:
      console.message(Severity::kError, "Unexpected driver probe result!\n");
      return p;
  }
  (void)proble_driver_enclosure_cnt(board, kBuiltinI2cDevice, &p.count);
  if (p.count != kEnclosureCountFailed) outcome(state).boards_found = p.count;
  p.done = count_usable(console, p.count);
  return p;
}

// A text a thread collected, printed where the caller's own run would have printed it; its
// messages go with the caller's.
void print_collected(Console& console, ConsoleBuffer& text) {
  console.write(text.out.data(), text.out.size());
  console.write_error(text.err);
  std::vector<ConsoleMessage> messages = console.take_messages();
  std::move(text.messages.begin(), text.messages.end(), std::back_inserter(messages));
  console.keep_messages(std::move(messages));
}

// Lists every board with its serial number; gives the serial numbers by index. With
// `side_by_side`, every board's serial number is read at once on threads of their own, the
// listing printed as when they are read one after another.
std::vector<std::string> list_boards(Board& board, uint32_t count, bool side_by_side = false,
                                     uint32_t extended = 0, const BoardPortMaker& make_port = {}) {
  Console& console = board.console();
  std::vector<std::string> sns(count);
  std::vector<ConsoleBuffer> texts;
  if (side_by_side) {
    texts = run_side_by_side(console, count, kAllAtOnce, extended, make_port,
                             [&sns](size_t i, Board* reached, Console&) {
                               if (reached == nullptr) return;
                               internal_set_enclosureID(*reached, kBuiltinI2cDevice,
                                                        static_cast<uint32_t>(i));
                               sns[i] = read_serial_number(*reached);
                             });
  }
  console.print("\nFound %d pcs of Stellamar Controllers.\n", static_cast<int>(count));
  console.print("Index     Product       SN\n");
  console.print("-----------------------------------\n");
  for (uint32_t i = 0; i < count; ++i) {
    if (side_by_side) {
      print_collected(console, texts[i]);
    } else {
      internal_set_enclosureID(board, kBuiltinI2cDevice, i);
      sns[i] = read_serial_number(board);
    }
    console.print("%02d        %s      ", static_cast<int>(i), kProductName);
    console.write_received(sns[i].data(), sns[i].size());
    console.print("\n");
  }
  console.print("\n\n");
  return sns;
}

// --plan: each board read (side by side with --parallel), then the texts of boards that could
// not be read, in index order, then the plan's table. `records` are in index order.
void plan_rack(const Board& listing, const UpgradeImages& images, const UpgradeOptions& options,
               bool select, uint32_t extended, const BoardPortMaker& make_port,
               std::vector<BoardUpgradeRecord>& records) {
  Console& console = listing.console();
  std::vector<ConsoleBuffer> texts(records.size());
  if (options.at_once != 0 && select) {
    texts =
        run_side_by_side(console, records.size(), options.at_once, extended, make_port,
                         [&](size_t i, Board* reached, Console& said) {
                           if (reached != nullptr) {
                             plan_board(*reached, images, true, options.skip_current, records[i]);
                             return;
                           }
                           records[i].result = BoardResult::kPlanned;
                           said.message(Severity::kError,
                                        "board %02u: not reached: what an upgrade would "
                                        "do is unknown\n",
                                        static_cast<unsigned>(records[i].index));
                         });
  } else {
    for (size_t i = 0; i < records.size(); ++i) {
      Console collecting(console, texts[i]);
      const std::unique_ptr<Board> board = board_reached_as(listing);
      board->set_console(collecting);
      plan_board(*board, images, select, options.skip_current, records[i]);
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    console.write(texts[i].out.data(), texts[i].out.size());
    console.write_error(texts[i].err);
    records[i].messages = std::move(texts[i].messages);
  }
  print_upgrade_plan(console, records, kNewFirmwareVersion);
}

// The board the driver reaches when it addresses only one, not selected.
int upgrade_one_board(Board& board, UpgradeRunState& state, const UpgradeImages& images) {
  std::vector<BoardUpgradeRecord> records(1);
  records[0].serial_number = read_serial_number(board);
  const int32_t result = run_board(board, images, false, records[0]);
  note_result(state, records[0]);
  keep_boards(state, std::move(records));
  return result;
}

int upgrade_all(Board& board, UpgradeRunState& state, const UpgradeImages& images) {
  const Probed probed = probe_boards(board, state);
  if (!probed.done) return 1;
  if (probed.one_board) return upgrade_one_board(board, state, images);
  const std::vector<std::string> sns = list_boards(board, probed.count);
  if (probed.extended != 1) return upgrade_one_board(board, state, images);

  std::vector<BoardUpgradeRecord> records;
  for (uint32_t i = probed.count; i >= 1; --i) {
    BoardUpgradeRecord& record = records.emplace_back();
    record.index = i - 1;
    record.serial_number = sns[record.index];
  }
  int32_t stopped = 0;
  for (BoardUpgradeRecord& record : records) {
    stopped = run_board(board, images, true, record);
    note_result(state, record);
    if (stopped != 0) break;
  }
  keep_boards(state, std::move(records));
  return stopped;
}

// Boards --board names that the run cannot reach: a line naming them, nothing upgraded.
bool selection_reached(Console& console, const std::vector<uint32_t>& boards, uint32_t count,
                       bool one_board) {
  std::string missing;
  size_t n = 0;
  for (uint32_t b : boards) {
    if (b < count) continue;
    char name[16];
    std::snprintf(name, sizeof name, "%s%02u", n++ == 0 ? "" : ", ", static_cast<unsigned>(b));
    missing += name;
  }
  if (n == 0) return true;
  if (one_board) {
    console.message(Severity::kError,
                    "--board: the driver reaches board 00 only: nothing upgraded\n");
  } else {
    console.message(Severity::kError, "--board: %s %s %s not in the listing: nothing upgraded\n",
                    n == 1 ? "board" : "boards", missing.c_str(), n == 1 ? "is" : "are");
  }
  return false;
}

// With --board or --parallel: the boards selected, the highest index first, one after another or
// side by side, then the summary.
int upgrade_rack(Board& board, UpgradeRunState& state, const UpgradeImages& images,
                 const UpgradeOptions& options, const BoardPortMaker& make_port) {
  Console& console = board.console();
  outcome(state).plan = options.plan;
  outcome(state).skip_current = options.skip_current;
  const Probed probed = probe_boards(board, state);
  if (!probed.done) return 1;
  std::vector<BoardUpgradeRecord> records;
  const bool one_board = probed.one_board || probed.extended != 1;
  if (probed.one_board) {
    // No listing: the board is the one the driver reaches.
    if (!selection_reached(console, options.boards, 1, true)) return 1;
    records.emplace_back().serial_number = read_serial_number(board);
  } else {
    // Only a driver that routes enclosures reaches a board per thread.
    const bool side_by_side = !one_board && (options.at_once != 0 || options.plan);
    const std::vector<std::string> sns =
        list_boards(board, probed.count, side_by_side, probed.extended, make_port);
    const uint32_t reached = one_board ? 1 : probed.count;
    if (!selection_reached(console, options.boards, reached, one_board)) return 1;
    for (uint32_t i = reached; i >= 1; --i) {
      const uint32_t b = i - 1;
      const bool chosen =
          options.boards.empty() ||
          std::find(options.boards.begin(), options.boards.end(), b) != options.boards.end();
      if (!chosen) continue;
      BoardUpgradeRecord& record = records.emplace_back();
      record.index = b;
      record.serial_number = sns[b];
    }
  }

  if (options.plan) {
    if (options.at_once != 0 && !one_board) {
      outcome(state).side_by_side =
          std::max<uint32_t>(1, std::min<uint32_t>(options.at_once, records.size()));
    }
    std::reverse(records.begin(), records.end());
    plan_rack(board, images, options, !one_board, probed.extended, make_port, records);
    for (const BoardUpgradeRecord& record : records) note_result(state, record);
    outcome(state).boards = std::move(records);
    return 0;
  }

  int32_t stopped = 0;
  if (options.at_once == 0 || one_board) {
    for (BoardUpgradeRecord& record : records) {
      if (stopped != 0) break;
      stopped = run_board(board, images, !one_board, record, options.skip_current);
    }
  } else {
    outcome(state).side_by_side =
        std::max<uint32_t>(1, std::min<uint32_t>(options.at_once, records.size()));
    RackRun run;
    run.images = images;
    run.at_once = options.at_once;
    run.extended = probed.extended;
    run.make_port = make_port;
    run.skip_current = options.skip_current;
    stopped = run_rack_upgrade(console, run, records);
  }
  std::reverse(records.begin(), records.end());
  for (const BoardUpgradeRecord& record : records) note_result(state, record);
  print_upgrade_summary(console, records);
  outcome(state).boards = std::move(records);
  return stopped;
}

// Letter case aside, as a file system that ignores it would see two names.
bool same_file_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Every name is checked before any file is written: a refused second name must not leave the
// first file's array behind, and two inputs must not write one output.
bool conversion_names_usable(Console& console, const char* first, const char* second) {
  std::array<SourceArrayNames, 2> names;
  const std::array<const char*, 2> files = {first, second};
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::strlen(files[i]) > kFileNameLimit) {
      console.message(Severity::kError, "file name %s is longer than %zu characters\n", files[i],
                      kFileNameLimit);
      return false;
    }
    if (!source_array_names(console, files[i], &names[i])) return false;
  }
  if (same_file_name(names[0].output, names[1].output)) {
    console.message(Severity::kError, "generate array for %s failed: %s writes %s too\n", second,
                    first, names[0].output.c_str());
    return false;
  }
  return true;
}

// Both inputs are opened (and their sizes checked) before anything is written: a second file that
// cannot be read must not leave the first file's array behind.
int convert_files(Console& console, TransferState& transfer, const char* first,
                  const char* second) {
  std::array<OpenImageFile, 2> files;
  if (!open_transfer_file(console, transfer, first, files[0]) ||
      !open_transfer_file(console, transfer, second, files[1])) {
    return 1;
  }
  for (const OpenImageFile& file : files) {
    uint32_t size = 0;
    read_transfer_file(console, transfer, file, size);
    if (generate_source_array(console, transfer.buffer.data(), transfer.image_length, file.path) !=
        0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int upgrade_front_end(Board& board, UpgradeRunState& state, int argc, char** argv,
                      const UpgradeImages& images, const UpgradeOptions& options,
                      const BoardPortMaker& make_port) {
  Console& console = board.console();
  if (options.rack && argc != 1) return refuse_rack_form(console, argv[1], options);
  switch (argc) {
    case 1:
      return options.rack ? upgrade_rack(board, state, images, options, make_port)
                          : upgrade_all(board, state, images);
    case 2:
      return std::strcmp(argv[1], "help") == 0 ? print_help(console) : refuse_form(console);
    case 3:
      return refuse_form(console);
    case 4:
      if (std::strcmp(argv[3], "gen") != 0) return refuse_form(console);
      if (!conversion_names_usable(console, argv[1], argv[2])) return 1;
      return convert_files(console, board.transfer, argv[1], argv[2]);
    default:
      return print_help(console);
  }
}

int upgrade_main(Console& console, int argc, char** argv, const UpgradeImages& images) {
  UpgradeRunState state;
  Board board(nullptr, console);  // lists the boards; each is upgraded in a context of its own
  ToolDocument document;
  document.program = "kvx_upgrade";
  document.upgrade_tool = true;
  document.argv.assign(argv, argv + argc);
  // Document mode before anything is printed; a malformed option still gets its document.
  const bool json = upgrade_json_asked(argc, argv);
  if (json) console.begin_document();
  // Before the banner: in document mode the switch says where texts go.
  argc = take_verbose_switch(console, argc, argv);
  print_banner(console);
  UpgradeOptions options;
  int status = kUpgradeExitRefused;
  if (take_upgrade_options(console, argc, argv, options)) {
    document.words.assign(argv + 1, argv + argc);
    // The upgrade form has its part of the document even when no board is reached.
    if (argc == 1) state.outcome.emplace();
    // Only the upgrade form reaches a board; KVX_PORT is not looked at for the others.
    InstalledPort port(board);
    if (argc != 1 || port.install()) {
      status =
          upgrade_exit_status(state, upgrade_front_end(board, state, argc, argv, images, options));
    }
  }
  if (json) {
    document.exit_status = status;
    document.upgrade = std::move(state.outcome);
    document.messages = console.take_messages();
    console.write_document(document_text(document));
  }
  return status;
}

int upgrade_exit_status(const UpgradeRunState& state, int result) {
  if (state.step_failed) return kUpgradeExitFailed;
  if (result == 0) return kUpgradeExitDone;
  return result == 1 ? kUpgradeExitRefused : kUpgradeExitFailed;
}

}  // namespace kvx
