#pragma once

#include <string>
#include <vector>

namespace kvx::completion {

/// A first word and the forms of the words that may follow it (syntax of `WordForms`).
struct Word {
  std::string word;
  std::string forms;
};

/// The bash completion script of `program`: completes its first words, then the words each form
/// allows; `keys` are what a KEY=... placeholder offers.
[[nodiscard]] std::string bash_completion(const std::string& program,
                                          const std::vector<Word>& words,
                                          const std::vector<std::string>& keys);

}  // namespace kvx::completion
