/*
 * Reads the options a tool takes before its command words. option_named_by decides whether a word
 * names an option of the given specs, matching the long form with any "=VALUE" removed or the
 * single letter after one dash. take_leading_options walks argv from index 1 through such words,
 * attaches their values, refuses malformed ones and records how many words it used.
 * drop_leading_options then moves argv past those words, so the command finds its words at index 1
 * as if no options had been given.
 */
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

// A word needs more than two characters, so a bare "--" is not a long option.
bool long_form(std::string_view word) {
  return word.size() > 2 && word.substr(0, 2) == "--";
}

// A lone "-" is too short and stays a word. "-b2" counts as a short form with its value joined.
bool short_form(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] != '-';
}

}  // namespace

const TakenOption* LeadingOptions::find(const char* long_name) const {
  for (const TakenOption& t : taken) {
    if (std::strcmp(t.spec->long_name, long_name) == 0) return &t;
  }
  return nullptr;
}

const OptionSpec* option_named_by(std::string_view word, std::span<const OptionSpec> specs) {
  // option_spelling removes any "=VALUE" first, so "--board=2" looks up "board". A longer name
  // such as "--boards" matches no spec.
  if (long_form(word)) return find_long(specs, option_spelling(word).substr(2));
  // Only the second character is looked at, so "-bob" names -b. take_leading_options decides
  // whether the rest may stand as a value.
  if (short_form(word)) return find_short(specs, word[1]);
  return nullptr;
}

std::string_view option_spelling(std::string_view word) {
  if (long_form(word)) return word.substr(0, word.find('='));
  return word.substr(0, 2);
}

int option_word_from(int argc, char** argv, int first, std::span<const OptionSpec> specs) {
  for (int i = first; i < argc; ++i) {
    if (argv[i] != nullptr && option_named_by(argv[i], specs) != nullptr) return i;
  }
  // 0 cannot be mistaken for a found index while `first` is at least 1, because index 0 is the
  // program name.
  return 0;
}

bool take_leading_options(int argc, char** argv, std::span<const OptionSpec> specs,
                          LeadingOptions* options, std::string* error) {
  *options = {};
  // A malformed option still says where the command words would begin.
  const auto fail = [&](std::string text, int through) {
    *error = std::move(text);
    // On failure the bad option's words count as consumed. For "-b 1 --board 2", the duplicate
    // ends at index 4, so consumed is 4.
    options->consumed = through;
    return false;
  };
  int i = 1;
  while (i < argc) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    // "--" ends options that were given; as the first word it stays a word as it always was.
    if (word == "--" && !options->taken.empty()) {
      ++i;
      options->closed = true;
      break;
    }
    const OptionSpec* spec = option_named_by(word, specs);
    // The first word that names no option of `specs` stops the scan and is left for the command.
    if (spec == nullptr) break;
    TakenOption taken;
    int used = 1;
    if (long_form(word)) {
      const size_t equals = word.find('=');
      if (equals != std::string_view::npos) {
        // Only long forms can carry '='. Both kOptional and kRequired accept it.
        if (spec->value == OptionValue::kNone) {
          return fail("option --" + std::string(spec->long_name) + " takes no value", i);
        }
        taken.has_value = true;
        taken.value = std::string(word.substr(equals + 1));
      }
    } else if (word.size() > 2) {
      if (spec->value != OptionValue::kRequired) {
        return fail("option -" + std::string(1, word[1]) + " takes no value", i);
      }
      taken.has_value = true;
      taken.value = std::string(word.substr(2));
    }
    // Only kRequired takes the next word as its value. A kOptional option without '=' stays
    // valueless, so the next word remains a command word.
    if (spec->value == OptionValue::kRequired && !taken.has_value) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return fail("option --" + std::string(spec->long_name) + " needs a value", i);
      }
      taken.has_value = true;
      taken.value = argv[i + 1];
      used = 2;
    }
    // The duplicate check comes after the value is taken, so on failure consumed also covers the
    // duplicate's value.
    if (options->find(spec->long_name) != nullptr) {
      return fail("option --" + std::string(spec->long_name) + " is given twice", i + used - 1);
    }
    taken.spec = spec;
    options->taken.push_back(std::move(taken));
    i += used;
  }
  // Here i is one past the last word used, and the program name is not counted. For "--json -b 1
  // sn", the loop ends at i = 4, so consumed is 3.
  options->consumed = i - 1;
  return true;
}

int drop_leading_options(int argc, char**& argv, int consumed) {
  if (consumed <= 0) return argc;
  // The program name is copied into the last consumed slot, which becomes the new argv[0]. The
  // caller's vector is written to, so argv must be writable.
  argv[consumed] = argv[0];
  argv += consumed;
  return argc - consumed;
}

}  // namespace kvx
