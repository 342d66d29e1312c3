#include "frontend/cli_entry.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/device_channel.h"
#include "channel/driver_port.h"
#include "dataflash/gen/df_gen.h"
#include "dataflash/gen_json/df_gen_json.h"
#include "frontend/banner.h"
#include "frontend/board_selection.h"
#include "frontend/command_front_end.h"
#include "frontend/json_document.h"
#include "frontend/leading_options.h"
#include "frontend/parse_command.h"
#include "platform/console.h"
#include "protocol/board.h"

namespace kvx {

namespace {

constexpr const char* kDfGen = "df_gen";           // matched exactly
constexpr const char* kDfGenJson = "df_gen_json";  // matched by its beginning

constexpr const char* kHelpWord = "help";  // matched by its beginning

constexpr const char* kBoardOption = "board";
constexpr const char* kJsonOption = "json";

constexpr auto kLeadingOptions = std::to_array<LeadingOptionForms>({
    {{kBoardOption, 'b', OptionValue::kRequired},
     "all 0..31",
     "--board N|all",
     "  --board N, -b N: send the command to board N (0 to 31) of the controller\n"
     "  --board all, -b all: run the command on every board in turn, each after a line naming the "
     "board\n"},
    {{kJsonOption, 0, OptionValue::kNone},
     "",
     "--json",
     "  --json: write one JSON document on standard output and nothing else\n"},
});
static_assert(kMaxBoards == 32, "the board values offered are the indices below kMaxBoards");

constexpr auto kOptionSpecs = [] {
  std::array<OptionSpec, kLeadingOptions.size()> specs{};
  for (size_t i = 0; i < kLeadingOptions.size(); ++i) specs[i] = kLeadingOptions[i].spec;
  return specs;
}();

// The generators read their words with short options of their own ("df_gen_json -b FILE"); the
// tool's long options are none of them.
constexpr auto kLongOptionSpecs = [] {
  std::array<OptionSpec, kOptionSpecs.size()> specs = kOptionSpecs;
  for (OptionSpec& s : specs) s.short_name = 0;
  return specs;
}();

constexpr auto kEntryWords = std::to_array<WordForms>({
    {"help", "--board|-b|session"},
    {kDfGen, "[-i FILE] [-o FILE] [-f FILE] [-v N] [-d m4] [-h]"},
    {kDfGenJson, "[-j FILE] [-b FILE] [-v N] [-h]"},
});

using Generator = int32_t (*)(Console&, int, char**, std::optional<dflash::WrittenImage>*);

/// A generator's run: its exit status, and the image it wrote as the result.
int run_generator(Board& board, Generator generator, int argc, char** argv) {
  std::optional<dflash::WrittenImage> written;
  if (generator(board.console(), argc, argv, &written) != 0) return kCliExitFailed;
  if (written) {
    report(board, GeneratedImageRecord{written->file, written->length, written->fields});
  }
  return kCliExitDone;
}

// An option written after the command word would not be taken (the command would run on board 0,
// or print text), and a value that only looks like one cannot be told from it: such a line is
// refused before any board is reached. (Not asked after a "--" that closed the options: the words
// after it are the command's own.)
bool options_placed(Console& console, int argc, char** argv) {
  if (argc < 3) return true;
  std::span<const OptionSpec> specs = kOptionSpecs;
  int first = 2;
  if (std::strcmp(argv[1], kDfGen) == 0 ||
      std::strncmp(argv[1], kDfGenJson, std::strlen(kDfGenJson)) == 0) {
    specs = kLongOptionSpecs;
  } else if (std::strncmp(argv[1], kHelpWord, std::strlen(kHelpWord)) == 0 &&
             option_named_by(argv[2], specs) != nullptr && option_spelling(argv[2]) == argv[2]) {
    first = 3;  // an option named alone is help's topic: "help --board" shows the options
  }
  const int at = option_word_from(argc, argv, first, specs);
  if (at == 0) return true;
  const std::string_view option = option_spelling(argv[at]);
  console.message(Severity::kError, "option %.*s after %s: options go before the command word\n",
                  static_cast<int>(option.size()), option.data(), argv[1]);
  return false;
}

// Each word the grammar reads as a password or key is hidden in the document, in argv and in the
// command words alike. The command line begins after the `consumed` leading options.
void hide_secret_words(ToolDocument& document, int argc, char** argv, int consumed) {
  char** line = argv + consumed;
  const int count = argc - consumed;
  for (int n = 1; n < count; ++n) {
    if (!secret_word(count, line, n)) continue;
    document.argv[static_cast<size_t>(consumed + n)] = kHiddenWord;
    if (static_cast<size_t>(n) <= document.words.size()) {
      document.words[static_cast<size_t>(n - 1)] = kHiddenWord;
    }
  }
}

// The command words after the leading options: a generator, or one command on the boards
// "--board" names.
int run_words(int argc, char** argv, const BoardChoice& choice, Board& board, CommandRun& run,
              std::vector<BoardRun>* runs) {
  Console& console = board.console();
  if (argc >= 2 && std::strcmp(argv[1], kDfGen) == 0) {
    if (choice.given) return refuse_board_option(console, kDfGen);
    return run_generator(board, df_gen, argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strncmp(argv[1], kDfGenJson, std::strlen(kDfGenJson)) == 0) {
    if (choice.given) return refuse_board_option(console, kDfGenJson);
    return run_generator(board, df_gen_json, argc - 1, argv + 1);
  }
  if (choice.given) return board_front_end(argc, argv, choice, board, run, runs);
  return command_exit_status(board, command_front_end(argc, argv, board, run));
}

// The one document of a run under --json.
void write_document(ToolDocument& document, int status, const BoardChoice& choice, Board& board,
                    const CommandRun& run, std::vector<BoardRun>& runs) {
  Console& console = board.console();
  document.exit_status = status;
  document.index = run.index;
  if (choice.all) {
    std::vector<BoardPart>& parts = document.boards.emplace();
    for (BoardRun& r : runs) {
      BoardPart& part = parts.emplace_back();
      part.index = r.index;
      if (!r.sn.empty()) part.serial_number = r.sn;
      part.report = std::move(r.report);
      part.messages = std::move(r.messages);
      part.exit_status = r.exit_status;
    }
  } else if (run.board_reached) {
    BoardPart& part = document.board.emplace();
    part.index = board.enclosure_id;
    part.report = take_report_of(board, run.index);
  } else {
    document.result = take_report_of(board, run.index).result;
  }
  document.messages = console.take_messages();
  console.write_document(document_text(document));
}

}  // namespace

int cli_main(Console& console, int argc, char** argv) {
  // The board the command line works: prepared before any board is reached, then reached
  // through the port KVX_PORT names.
  Board board(nullptr, console);
  ToolDocument document;
  document.argv.assign(argv, argv + argc);
  LeadingOptions options;
  BoardChoice choice;
  std::string error;
  const bool options_read = take_leading_options(argc, argv, kOptionSpecs, &options, &error);
  // Document mode before anything is printed; a later option's mistake still gets its document.
  const bool json = options.find(kJsonOption) != nullptr;
  if (json) console.begin_document();
  // Before the banner: in document mode the switch says where texts go.
  argc = take_verbose_switch(console, argc, argv);
  print_banner(console);
  CommandRun run;
  std::vector<BoardRun> runs;
  int status = kCliExitRefused;
  // The command line as the grammar sees it, for hiding its secrets in the document.
  char** const line = argv;
  const int line_count = argc;
  if (!options_read) {
    console.message(Severity::kError, "%s\n", error.c_str());
  } else if (const TakenOption* value = options.find(kBoardOption);
             value != nullptr && !parse_board_choice(value->value, &choice, &error)) {
    console.message(Severity::kError, "%s\n", error.c_str());
  } else {
    argc = drop_leading_options(argc, argv, options.consumed);
    document.words.assign(argv + 1, argv + argc);
    if (options.closed || options_placed(console, argc, argv)) {
      status = run_words(argc, argv, choice, board, run, &runs);
    }
  }
  if (json) {
    hide_secret_words(document, line_count, line, options.consumed);
    write_document(document, status, choice, board, run, runs);
  }
  return status;
}

std::span<const LeadingOptionForms> leading_option_forms() {
  return kLeadingOptions;
}

std::span<const WordForms> entry_word_forms() {
  return kEntryWords;
}

}  // namespace kvx
