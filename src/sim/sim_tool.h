#pragma once

#include <span>
#include "platform/console.h"

namespace kvx::sim {

/// Entry of the virtual board program ("serve", "show", ...). Returns the process exit status.
int sim_tool_main(Console& console, int argc, char** argv);

/// A verb of the program and the words that follow it, for shell completion: a blank between
/// words, alternatives joined by '|', placeholders DIR, FILE, N and KEY=... (key=value pairs, keys
/// as `board_field_keys` lists them); "[--x V]" is an option, with its value when it takes one,
/// given in any order after the other words.
struct VerbForms {
  const char* verb;
  const char* forms;
};

[[nodiscard]] std::span<const VerbForms> sim_tool_verbs();

}  // namespace kvx::sim
