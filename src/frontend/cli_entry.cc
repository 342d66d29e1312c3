#include "frontend/cli_entry.h"

#include <array>
#include <cstring>

#include "dataflash/gen/df_gen.h"
#include "dataflash/gen_json/df_gen_json.h"
#include "frontend/banner.h"
#include "frontend/command_front_end.h"
#include "platform/console.h"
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

/// The generators' own results: 0 when a complete image was written.
int generator_status(int result) {
  return result == 0 ? kCliExitDone : kCliExitFailed;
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
  return command_exit_status(command_front_end(argc, argv));
}

std::span<const WordForms> entry_word_forms() {
  return kEntryWords;
}

}  // namespace kvx
