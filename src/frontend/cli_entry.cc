#include "frontend/cli_entry.h"

#include <array>
#include <cstring>

#include "dataflash/gen/df_gen.h"
#include "dataflash/gen_json/df_gen_json.h"
#include "frontend/banner.h"
#include "frontend/command_front_end.h"
#include "platform/console.h"
#include "protocol/executor.h"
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

}  // namespace

int cli_main(int argc, char** argv) {
  install_update_operations();
  print_banner();
  argc = take_verbose_switch(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], kDfGen) == 0) {
    return generator_status(df_gen(argc - 1, argv + 1));
  }
  if (argc >= 2 && std::strncmp(argv[1], kDfGenJson, std::strlen(kDfGenJson)) == 0) {
    return generator_status(df_gen_json(argc - 1, argv + 1));
  }
  return exit_status(command_front_end(argc, argv));
}

std::span<const WordForms> entry_word_forms() {
  return kEntryWords;
}

}  // namespace kvx
