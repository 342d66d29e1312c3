#include "frontend/cli_entry.h"

#include <array>
#include <cstring>
#include <string>

#include "channel/driver_port.h"
#include "dataflash/gen/df_gen.h"
#include "dataflash/gen_json/df_gen_json.h"
#include "frontend/banner.h"
#include "frontend/board_selection.h"
#include "frontend/command_front_end.h"
#include "frontend/leading_options.h"
#include "platform/console.h"
#include "update/upgrade_operations.h"

namespace kvx {

namespace {

constexpr const char* kDfGen = "df_gen";           // matched exactly
constexpr const char* kDfGenJson = "df_gen_json";  // matched by its beginning

constexpr const char* kBoardOption = "board";

constexpr auto kLeadingOptions = std::to_array<LeadingOptionForms>({
    {{kBoardOption, 'b', OptionValue::kRequired}, "all 0..31"},
});
static_assert(kMaxBoards == 32, "the board values offered are the indices below kMaxBoards");

constexpr auto kOptionSpecs = [] {
  std::array<OptionSpec, kLeadingOptions.size()> specs{};
  for (size_t i = 0; i < kLeadingOptions.size(); ++i) specs[i] = kLeadingOptions[i].spec;
  return specs;
}();

constexpr auto kEntryWords = std::to_array<WordForms>({
    {"help", "--board|-b|session"},
    {kDfGen, "[-i FILE] [-o FILE] [-f FILE] [-v N] [-d m4] [-h]"},
    {kDfGenJson, "[-j FILE] [-b FILE] [-v N] [-h]"},
});

/// The generators' own results: 0 when a complete image was written.
int generator_status(int result) {
  return result == 0 ? kCliExitDone : kCliExitFailed;
}

}  // namespace

int cli_main(int argc, char** argv) {
  install_update_operations();
  print_banner();
  argc = take_verbose_switch(argc, argv);
  LeadingOptions options;
  BoardChoice board;
  std::string error;
  if (!take_leading_options(argc, argv, kOptionSpecs, &options, &error)) {
    console_printf("%s\n", error.c_str());
    return kCliExitRefused;
  }
  if (const TakenOption* value = options.find(kBoardOption);
      value != nullptr && !parse_board_choice(value->value, &board, &error)) {
    console_printf("%s\n", error.c_str());
    return kCliExitRefused;
  }
  argc = drop_leading_options(argc, argv, options.consumed);
  if (argc >= 2 && std::strcmp(argv[1], kDfGen) == 0) {
    if (board.given) return refuse_board_option(kDfGen);
    return generator_status(df_gen(argc - 1, argv + 1));
  }
  if (argc >= 2 && std::strncmp(argv[1], kDfGenJson, std::strlen(kDfGenJson)) == 0) {
    if (board.given) return refuse_board_option(kDfGenJson);
    return generator_status(df_gen_json(argc - 1, argv + 1));
  }
  if (board.given) return board_front_end(argc, argv, board);
  return command_exit_status(command_front_end(argc, argv));
}

std::span<const LeadingOptionForms> leading_option_forms() {
  return kLeadingOptions;
}

std::span<const WordForms> entry_word_forms() {
  return kEntryWords;
}

}  // namespace kvx
