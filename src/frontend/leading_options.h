#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

/// Whether an option takes a value, and how.
enum class OptionValue {
  kNone,      // --name
  kRequired,  // --name VALUE, --name=VALUE, -x VALUE, -xVALUE
  kOptional,  // --name or --name=VALUE (never the next word: that is the command)
};

/// An option a tool takes before its command words.
struct OptionSpec {
  const char* long_name;  // without the leading "--"
  char short_name;        // 0: none
  OptionValue value;
};

struct TakenOption {
  const OptionSpec* spec = nullptr;
  bool has_value = false;
  std::string value;
};

/// The leading options of a command line.
struct LeadingOptions {
  std::vector<TakenOption> taken;
  int consumed = 0;     // arguments taken after the program name, "--" included
  bool closed = false;  // a "--" ended them: every word after it is a command word as it stands

  /// The option taken under `long_name`, or nullptr.
  [[nodiscard]] const TakenOption* find(const char* long_name) const;
};

/// Takes the options named in `specs` from the start of the command line (after the program
/// name), up to the first other word or a "--" after them. A word that is no option of `specs` ends
/// the options and stays for the command words, so every command line without them reads as before.
/// False, with a message in `error`, for an option without its value, with a value it does not
/// take, or given twice; `consumed` then counts the words up to that option and its value, so the
/// command words would begin after them.
[[nodiscard]] bool take_leading_options(int argc, char** argv, std::span<const OptionSpec> specs,
                                        LeadingOptions* options, std::string* error);

/// The option of `specs` that `word` names, read as take_leading_options reads it ("--name",
/// "--name=VALUE", "-x", "-xVALUE"), or nullptr.
[[nodiscard]] const OptionSpec* option_named_by(std::string_view word,
                                                std::span<const OptionSpec> specs);

/// The first of the words argv[first] to argv[argc - 1] that names an option of `specs`: its
/// index, or 0 when none does.
[[nodiscard]] int option_word_from(int argc, char** argv, int first,
                                   std::span<const OptionSpec> specs);

/// The option as `word` writes it, without a value: "--board" for "--board=2", "-b" for "-b2".
[[nodiscard]] std::string_view option_spelling(std::string_view word);

/// Drops the `consumed` options from the command line, keeping the program name first. Returns
/// the new argument count; `argv` then points at the new vector (within the old one).
int drop_leading_options(int argc, char**& argv, int consumed);

}  // namespace kvx
