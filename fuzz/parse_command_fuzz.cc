// The command grammar: one word per input line, after the program name.

#include <array>
#include <string>
#include <vector>

#include "frontend/parse_command.h"
#include "fuzz_support.h"
#include "protocol/executor.h"
#include "update/device_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::fuzz::quiet_console();
  kvx::device_image_state().reset();
  kvx::transfer_state().image_length = 0;

  std::vector<std::string> words{"kvx_cli"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  uint32_t index = 0;
  uint32_t count = 0;
  std::array<uint8_t, kvx::kParameterAreaSize> parameters{};
  kvx::TargetDescriptor target;
  (void)kvx::parse_command(static_cast<int>(words.size()), argv.data(), &index, parameters, &count,
                           &target);
  return 0;
}
