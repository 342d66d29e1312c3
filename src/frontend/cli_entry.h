#pragma once

#include <span>

#include "frontend/leading_options.h"
#include "frontend/parse_command.h"
#include "platform/console.h"

namespace kvx {

/// Entry of the command tool: banner, verbose switch, leading options, generators or one MCU
/// command (on the boards "--board" names).
/// Returns the process exit status.
int cli_main(Console& console, int argc, char** argv);

/// An option the command tool takes before the command word, with the values the shell completion
/// offers for it (blank-separated; "0..31" stands for each number of the range) and its help:
/// the option as the synopsis shows it, and its lines.
struct LeadingOptionForms {
  OptionSpec spec;
  const char* values;
  const char* synopsis;
  const char* help;
};

/// The options the command tool takes before the command word.
[[nodiscard]] std::span<const LeadingOptionForms> leading_option_forms();

/// The words the entry takes before the grammar ("help" and the generators), with their forms.
[[nodiscard]] std::span<const WordForms> entry_word_forms();

}  // namespace kvx
