#pragma once

#include <span>

#include "frontend/parse_command.h"

namespace kvx {

/// Entry of the command tool: banner, verbose switch, generators or one MCU command.
/// Returns the process exit status.
int cli_main(int argc, char** argv);

/// The words the entry takes before the grammar ("help" and the generators), with their forms.
[[nodiscard]] std::span<const WordForms> entry_word_forms();

}  // namespace kvx
