#pragma once

#include <span>
#include <string>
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
  int consumed = 0;  // arguments taken after the program name, "--" included

  /// The option taken under `long_name`, or nullptr.
  [[nodiscard]] const TakenOption* find(const char* long_name) const;
};

/// Takes the options named in `specs` from the start of the command line (after the program
/// name), up to the first other word or a "--" after them. A word that is no option of `specs` ends
/// the options and stays for the command words, so every command line without them reads as before.
/// False, with a message in `error`, for an option without its value, with a value it does not
/// take, or given twice.
[[nodiscard]] bool take_leading_options(int argc, char** argv, std::span<const OptionSpec> specs,
                                        LeadingOptions* options, std::string* error);

/// Drops the `consumed` options from the command line, keeping the program name first. Returns
/// the new argument count; `argv` then points at the new vector (within the old one).
int drop_leading_options(int argc, char**& argv, int consumed);

}  // namespace kvx
