#include "frontend/leading_options.h"

#include <cstring>
#include <string_view>

namespace kvx {

namespace {

const OptionSpec* find_long(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& s : specs) {
    if (name == s.long_name) return &s;
  }
  return nullptr;
}

const OptionSpec* find_short(std::span<const OptionSpec> specs, char name) {
  for (const OptionSpec& s : specs) {
    if (s.short_name != 0 && s.short_name == name) return &s;
  }
  return nullptr;
}

}  // namespace

const TakenOption* LeadingOptions::find(const char* long_name) const {
  for (const TakenOption& t : taken) {
    if (std::strcmp(t.spec->long_name, long_name) == 0) return &t;
  }
  return nullptr;
}

bool take_leading_options(int argc, char** argv, std::span<const OptionSpec> specs,
                          LeadingOptions* options, std::string* error) {
  *options = {};
  int i = 1;
  while (i < argc) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    const OptionSpec* spec = nullptr;
    TakenOption taken;
    int used = 1;
    // "--" ends options that were given; as the first word it stays a word as it always was.
    if (word == "--" && !options->taken.empty()) {
      ++i;
      break;
    }
    if (word.size() > 2 && word.substr(0, 2) == "--") {
      const size_t equals = word.find('=');
      spec =
          find_long(specs, word.substr(2, equals == std::string_view::npos ? equals : equals - 2));
      if (spec == nullptr) break;
      if (equals != std::string_view::npos) {
        if (spec->value == OptionValue::kNone) {
          *error = "option --" + std::string(spec->long_name) + " takes no value";
          return false;
        }
        taken.has_value = true;
        taken.value = std::string(word.substr(equals + 1));
      }
    } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
      spec = find_short(specs, word[1]);
      if (spec == nullptr) break;
      if (word.size() > 2) {
        if (spec->value != OptionValue::kRequired) {
          *error = "option -" + std::string(1, word[1]) + " takes no value";
          return false;
        }
        taken.has_value = true;
        taken.value = std::string(word.substr(2));
      }
    } else {
      break;
    }
    if (spec->value == OptionValue::kRequired && !taken.has_value) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        *error = "option --" + std::string(spec->long_name) + " needs a value";
        return false;
      }
      taken.has_value = true;
      taken.value = argv[i + 1];
      used = 2;
    }
    if (options->find(spec->long_name) != nullptr) {
      *error = "option --" + std::string(spec->long_name) + " is given twice";
      return false;
    }
    taken.spec = spec;
    options->taken.push_back(std::move(taken));
    i += used;
  }
  options->consumed = i - 1;
  return true;
}

int drop_leading_options(int argc, char**& argv, int consumed) {
  if (consumed <= 0) return argc;
  argv[consumed] = argv[0];
  argv += consumed;
  return argc - consumed;
}

}  // namespace kvx
