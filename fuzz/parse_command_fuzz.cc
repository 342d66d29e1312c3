// The command grammar: one word per input line, after the program name.

#include <string>
#include <vector>

#include "frontend/parse_command.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::Console& console = kvx::fuzz::quiet_console();
  std::vector<std::string> words{"kvx_cli"};
  std::string word;
  // Each newline closes a word, so two newlines in a row give an empty word.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  // Text after the last newline becomes a final word, which may be empty. Empty input leaves only
  // the program name.
  if (size > 0) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // argv ends in a null pointer as main's does. The pointers stay valid because words is not
  // resized after this.
  argv.push_back(nullptr);

  kvx::ParsedCommand command;
  (void)kvx::parse_command(console, static_cast<int>(words.size()), argv.data(), command);
  return 0;
}
