#pragma once

#include <string_view>

#include "platform/console.h"

namespace kvx {

/// What each numbered usage line of a command word begins with.
inline constexpr std::string_view kUsageProgram = "kvx_cli.exe ";

/// The command word a usage line shows; empty for the headings.
constexpr std::string_view usage_word(std::string_view line) {
  if (!line.starts_with(kUsageProgram)) return {};
  line.remove_prefix(kUsageProgram.size());
  return line.substr(0, line.find_first_of(" \n"));
}

/// Line 1 of usage_lines() always; all lines when `full` is set or the verbose switch is on.
void print_usage(Console& console, bool full);

/// The command word of the secure session's check.
inline constexpr const char* kSessionWord = "session";

/// The form of "session check", which the numbered usage lines do not hold.
inline constexpr const char* kSessionCheckUsage =
    "kvx_cli.exe session check [user] [-] [-a sha1|sha256]\n";

/// "help WORD" for a word the numbered usage lines do not hold (the secure session's word, or any
/// of the options taken before the command word, such as "--board" or "-b", for all of them):
/// prints its usage and returns true; false (nothing printed) for any other word.
[[nodiscard]] bool print_word_usage(Console& console, const char* word);

}  // namespace kvx
