#pragma once

namespace kvx {

/// Line 1 always; all lines when `full` is set or the verbose switch is on.
void print_usage(bool full);

/// The command word of the secure session's check.
inline constexpr const char* kSessionWord = "session";

/// The form of "session check", which the numbered usage lines do not hold.
inline constexpr const char* kSessionCheckUsage =
    "kvx_cli.exe session check [user] [-] [-a sha1|sha256]\n";

/// "help WORD" for a word the numbered usage lines do not hold (the secure session's word, or any
/// of the options taken before the command word, such as "--board" or "-b", for all of them):
/// prints its usage and returns true; false (nothing printed) for any other word.
[[nodiscard]] bool print_word_usage(const char* word);

}  // namespace kvx
