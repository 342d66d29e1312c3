#include "frontend/usage.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/verbose.h"

namespace kvx {

namespace {

// "help --board" or "help -b": the options taken before the command word.
constexpr auto kOptionsWords = std::to_array<const char*>({"--board", "-b"});
constexpr auto kOptionsLines = std::to_array<const char*>({
    "kvx_cli.exe [--board N|all] <cmd> [parameters]\n",
    "  --board N, -b N: send the command to board N (0 to 31) of the controller\n",
    "  --board all, -b all: run the command on every board in turn, each after a line naming the "
    "board\n",
});

}  // namespace

bool print_word_usage(const char* word) {
  for (const char* options_word : kOptionsWords) {
    if (std::strcmp(word, options_word) != 0) continue;
    std::string text;
    for (const char* line : kOptionsLines) text += line;
    console_message(Severity::kInfo, "%s", text.c_str());
    return true;
  }
  // Matched by its beginning, as the command word itself is.
  if (std::strncmp(word, kSessionWord, std::strlen(kSessionWord)) != 0) return false;
  console_message(Severity::kInfo, "%s%s", kSessionCheckUsage,
                  "  user: KVX_NET_USER by default; key: KVX_NET_KEY, or \"-\" to read it from "
                  "standard input\n");
  return true;
}

void print_usage(bool full) {
  std::string text = kUsageLines[0];
  if (full || verbose()) {
    for (size_t i = 1; i < kUsageLines.size(); ++i) text += kUsageLines[i];
  }
  console_message(Severity::kInfo, "%s", text.c_str());
}

}  // namespace kvx
