// Writes the bash completion scripts of kvx_cli and kvx_sim into the directory given, from the
// tools' own word tables.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>

#include "frontend/cli_entry.h"
#include "frontend/parse_command.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "sim/board_text.h"
#include "sim/sim_tool.h"
#include "tools/completion/completion_script.h"

namespace {

// Writes atomically through write_file_atomic; on failure prints its error with the tool's prefix
// and returns false.
bool write_file(kvx::Console& console, const std::string& path, const std::string& text) {
  std::string error;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (kvx::write_file_atomic(path, bytes, &error) == kvx::FileWrite::kOk) return true;
  console.eprint("kvx_completion: %s\n", error.c_str());
  return false;
}

/// "port0..port15" stands for sixteen keys.
void expand_range(const std::string& key, std::vector<std::string>& keys) {
  // Example "port0..port15": digits at 4, dots at 5, stem "port", first is atoi("0..port15") = 0,
  // and last is read past the dots and a stem of the same length, atoi("15"), giving port0 through
  // port15.
  const size_t dots = key.find("..");
  const size_t digits = key.find_first_of("0123456789");
  // A key with no dots, no digit, or its first digit after the dots is kept as it is.
  if (dots == std::string::npos || digits == std::string::npos || digits > dots) {
    keys.push_back(key);
    return;
  }
  const std::string stem = key.substr(0, digits);
  const int first = std::atoi(key.c_str() + digits);
  const int last = std::atoi(key.c_str() + dots + 2 + stem.size());
  for (int i = first; i <= last; ++i) keys.push_back(stem + std::to_string(i));
}

}  // namespace

int main(int argc, char** argv) {
  kvx::Console console;
  // Exits 2 on wrong usage, 1 when a script could not be written.
  if (argc != 2) {
    console.eprint("usage: kvx_completion OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using kvx::completion::Word;

  std::vector<Word> cli;
  // Command and entry words share one first-word table.
  for (const auto& w : kvx::command_word_forms()) cli.push_back({w.word, w.forms});
  for (const auto& w : kvx::entry_word_forms()) cli.push_back({w.word, w.forms});
  std::vector<kvx::completion::LeadingOption> cli_options;
  for (const auto& o : kvx::leading_option_forms()) {
    kvx::completion::LeadingOption option;
    // Long spelling first, as LeadingOption expects; the short one only when short_name is
    // non-zero.
    option.names.push_back(std::string("--") + o.spec.long_name);
    if (o.spec.short_name != 0) option.names.push_back(std::string("-") + o.spec.short_name);
    std::istringstream values(o.values);
    // Values are blank-separated, and each range expands to its keys.
    for (std::string value; values >> value;) expand_range(value, option.values);
    cli_options.push_back(option);
  }

  std::vector<Word> sim;
  for (const auto& v : kvx::sim::sim_tool_verbs()) sim.push_back({v.verb, v.forms});
  std::vector<std::string> keys;
  std::istringstream key_text(kvx::sim::board_field_keys());
  for (std::string key; key_text >> key;) expand_range(key, keys);

  // && stops at the first failure, so kvx_sim's script is not written when kvx_cli's fails.
  const bool ok =
      write_file(console, dir + "/kvx_cli",
                 kvx::completion::bash_completion("kvx_cli", cli, {}, cli_options)) &&
      write_file(console, dir + "/kvx_sim", kvx::completion::bash_completion("kvx_sim", sim, keys));
  return ok ? 0 : 1;
}
