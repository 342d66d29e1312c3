#pragma once

#include <string>
#include <vector>

namespace kvx::completion {

/// A first word and the forms of the words that may follow it (syntax of `WordForms`).
struct Word {
  std::string word;
  std::string forms;
};

/// An option the program takes before its first word: its spellings (the long one first) and the
/// values it takes (none: it takes no value).
struct LeadingOption {
  std::vector<std::string> names;
  std::vector<std::string> values;
};

/// The bash completion script of `program`: completes its leading options and their values, its
/// first words, then the words each form allows; `keys` are what a KEY=... placeholder offers.
[[nodiscard]] std::string bash_completion(const std::string& program,
                                          const std::vector<Word>& words,
                                          const std::vector<std::string>& keys,
                                          const std::vector<LeadingOption>& options = {});

}  // namespace kvx::completion
