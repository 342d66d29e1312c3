/*
 * Prints usage text and the help for words that the numbered usage lines do not hold. The options
 * synopsis, the options help and the test of whether a word names an option all come from
 * leading_option_forms(), so that one list drives all three. print_usage shows the first usage
 * line alone unless the full text is asked for or the console is verbose.
 */
#include "frontend/usage.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "frontend/cli_entry.h"
#include "frontend/parse_command.h"
#include "platform/console.h"

namespace kvx {

namespace {

// The options help: a synopsis with every leading option, then each option's lines.
std::string options_usage() {
  std::string text = "kvx_cli.exe";
  for (const LeadingOptionForms& option : leading_option_forms()) {
    // Each leading option adds "[synopsis]" to the one-line synopsis, in list order.
    text.append(" [").append(option.synopsis).append("]");
  }
  text += " <cmd> [parameters]\n";
  for (const LeadingOptionForms& option : leading_option_forms()) text += option.help;
  return text;
}

// Whether `word` names a leading option ("--board", "-b", "--json", ...).
bool names_leading_option(std::string_view word) {
  for (const LeadingOptionForms& option : leading_option_forms()) {
    const OptionSpec& spec = option.spec;
    // The long form must match "--NAME" exactly. The short form counts only for options that have
    // a short name, and only as exactly two characters such as "-b".
    if (word.starts_with("--") && word.substr(2) == spec.long_name) return true;
    if (spec.short_name != 0 && word.size() == 2 && word[0] == '-' && word[1] == spec.short_name) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool print_word_usage(Console& console, const char* word) {
  // Any single leading option prints the help of all of them, not just its own.
  if (names_leading_option(word)) {
    console.message(Severity::kInfo, "%s", options_usage().c_str());
    return true;
  }
  // Matched by its beginning, as the command word itself is.
  if (std::strncmp(word, kSessionWord, std::strlen(kSessionWord)) != 0) return false;
  // Appends where the user and key come from by default, which the usage line itself does not say.
  console.message(Severity::kInfo, "%s%s", kSessionCheckUsage,
                  "  user: KVX_NET_USER by default; key: KVX_NET_KEY, or \"-\" to read it from "
                  "standard input\n");
  return true;
}

void print_usage(Console& console, bool full) {
  const std::span<const char* const> lines = usage_lines();
  // The first line is printed in every case, so usage_lines() must not be empty.
  std::string text = lines[0];
  if (full || console.verbose()) {
    for (size_t i = 1; i < lines.size(); ++i) text += lines[i];
  }
  console.message(Severity::kInfo, "%s", text.c_str());
}

}  // namespace kvx
