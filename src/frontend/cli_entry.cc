#include "frontend/cli_entry.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "dataflash/gen/df_gen.h"
#include "dataflash/gen_json/df_gen_json.h"
#include "frontend/banner.h"
#include "frontend/command_front_end.h"
#include "frontend/json_document.h"
#include "frontend/leading_options.h"
#include "frontend/usage.h"
#include "platform/console.h"
#include "protocol/executor.h"
#include "protocol/report.h"
#include "update/upgrade_operations.h"

namespace kvx {

namespace {

constexpr const char* kDfGen = "df_gen";           // matched exactly
constexpr const char* kDfGenJson = "df_gen_json";  // matched by its beginning

constexpr auto kEntryWords = std::to_array<WordForms>({
    {"help", ""},
    {kDfGen, "[-i FILE] [-o FILE] [-f FILE] [-v N] [-d m4] [-h]"},
    {kDfGenJson, "[-j FILE] [-b FILE] [-v N] [-h]"},
});

// Options taken before the command words.
constexpr const char* kJsonOption = "json";
constexpr auto kCliOptions = std::to_array<OptionSpec>({
    {kJsonOption, 0, OptionValue::kNone},
});

// Exit statuses of the command tool.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitMcuStatus = 2;  // completed, but the MCU refused or did not keep it
constexpr int kExitFailed = 255;

int exit_status(int result) {
  switch (result) {
    case 0:
      if (outcome_state().incomplete()) return kExitFailed;
      return outcome_state().board_refused() ? kExitMcuStatus : kExitDone;
    case 1:
      return kExitRefused;
    default:
      return kExitFailed;
  }
}

/// The generators' own results: 0 when a complete image was written.
int generator_status(int result) {
  return result == 0 ? kExitDone : kExitFailed;
}

// The command words after the options: a generator or one command.
int run_words(int argc, char** argv, CommandRun& run) {
  if (argc >= 2 && std::strcmp(argv[1], kDfGen) == 0) {
    return generator_status(df_gen(argc - 1, argv + 1));
  }
  if (argc >= 2 && std::strncmp(argv[1], kDfGenJson, std::strlen(kDfGenJson)) == 0) {
    return generator_status(df_gen_json(argc - 1, argv + 1));
  }
  return exit_status(command_front_end(argc, argv, run));
}

}  // namespace

int cli_main(int argc, char** argv) {
  install_update_operations();
  ToolDocument document;
  document.argv.assign(argv, argv + argc);
  LeadingOptions options;
  std::string error;
  const bool options_read = take_leading_options(argc, argv, kCliOptions, &options, &error);
  // A later option's mistake still gets its document.
  const bool json = options.find(kJsonOption) != nullptr;
  if (json) console_begin_document();
  if (options_read) argc = drop_leading_options(argc, argv, options.consumed);
  argc = take_verbose_switch(argc, argv);
  print_banner();

  CommandRun run;
  int status = kExitRefused;
  if (options_read) {
    status = run_words(argc, argv, run);
  } else {
    console_message(Severity::kError, "kvx_cli: %s\n", error.c_str());
    print_usage(false);
  }
  if (!json) return status;

  document.exit_status = status;
  if (options_read) document.words.assign(argv + 1, argv + argc);
  document.index = run.index;
  if (run.board_reached) {
    BoardPart& board = document.board.emplace();
    board.index = channel_state().enclosure_id;
    board.report = take_report();
  }
  document.messages = console_take_messages();
  console_write_document(document_text(document));
  return status;
}

std::span<const WordForms> entry_word_forms() {
  return kEntryWords;
}

}  // namespace kvx
