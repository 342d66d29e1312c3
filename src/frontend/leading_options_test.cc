/*
 * Tests take_leading_options, option_named_by, option_word_from and drop_leading_options against
 * one spec table. The table holds an option that needs a value, one that takes none and one whose
 * value is optional. parse prepends a program name, builds a null-terminated char* vector over its
 * own strings, then parses and drops in turn. It flattens the outcome into strings that each case
 * compares with what it expects.
 */
#include "frontend/leading_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvx {
namespace {

// board is kRequired and has the short letter b. json is kNone and parallel is kOptional, and
// neither has a short letter.
constexpr OptionSpec kSpecs[] = {
    {"board", 'b', OptionValue::kRequired},
    {"json", 0, OptionValue::kNone},
    {"parallel", 0, OptionValue::kOptional},
};

struct Parsed {
  bool ok = false;
  std::string error;
  // Options appear in the order they were taken: "--json -b 1" gives "json;board=1;".
  std::string options;  // "name=value;" per option, "name;" without a value
  std::vector<std::string> rest;
};

Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tool");
  std::vector<char*> argv;
  // data() on the non-const strings gives writable char*, which drop_leading_options needs because
  // it writes into argv.
  for (std::string& w : words) argv.push_back(w.data());
  // The trailing nullptr is not counted in argc, as with the argv that main receives.
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  char** args = argv.data();
  Parsed p;
  LeadingOptions options;
  p.ok = take_leading_options(argc, args, kSpecs, &options, &p.error);
  // After a refused line nothing is dropped, and rest stays empty.
  if (!p.ok) return p;
  for (const TakenOption& t : options.taken) {
    p.options += std::string(t.spec->long_name) + (t.has_value ? "=" + t.value : "") + ";";
  }
  argc = drop_leading_options(argc, args, options.consumed);
  // Whatever was removed, the program name must still come first.
  EXPECT_STREQ(args[0], "tool");
  for (int i = 1; i < argc; ++i) p.rest.emplace_back(args[i]);
  return p;
}

TEST(LeadingOptions, TakesOnlyKnownOptionsBeforeTheCommandWords) {
  struct Case {
    std::vector<std::string> words;
    std::string options;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{"sn"}, "", {"sn"}},
      {{}, "", {}},
      {{"--board", "3", "fan", "get", "speed"}, "board=3;", {"fan", "get", "speed"}},
      {{"--board=all", "sn"}, "board=all;", {"sn"}},
      {{"-b", "2", "sn"}, "board=2;", {"sn"}},
      {{"-b2", "sn"}, "board=2;", {"sn"}},
      {{"--json", "-b", "1", "deviceID", "verbose"}, "json;board=1;", {"deviceID", "verbose"}},
      {{"--parallel", "--board", "0,2"}, "parallel;board=0,2;", {}},
      {{"--parallel=4"}, "parallel=4;", {}},
      {{"--json", "--", "--board", "1"}, "json;", {"--board", "1"}},
      // Words that are no option of the tool stay command words, read as they always were.
      {{"--", "sn"}, "", {"--", "sn"}},
      {{"--jsn", "sn"}, "", {"--jsn", "sn"}},
      {{"-x", "sn"}, "", {"-x", "sn"}},
      {{"-", "sn"}, "", {"-", "sn"}},
      {{"sn", "--json"}, "", {"sn", "--json"}},
  };
  for (const Case& c : cases) {
    // Each case checks both the options taken and the words left after dropping them. "--parallel
    // --board 0,2" shows that a kOptional option never takes the next word as its value.
    const Parsed p = parse(c.words);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options, c.options) << c.options;
    EXPECT_EQ(p.rest, c.rest) << c.options;
  }
}

TEST(LeadingOptions, MalformedOptionsAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--board"}, "option --board needs a value"},
      {{"-b"}, "option --board needs a value"},
      {{"--json=1", "sn"}, "option --json takes no value"},
      {{"--board", "1", "--board", "2", "sn"}, "option --board is given twice"},
      {{"--json", "-b", "1", "--json"}, "option --json is given twice"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.words);
    // Every refusal names the option by its long form, even when it was given as -b.
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

// A word names an option exactly when take_leading_options would read it as one.
TEST(LeadingOptions, WordsNamingAnOption) {
  struct Case {
    const char* word;
    const char* spelling;  // nullptr: no option
  };
  const Case cases[] = {
      {"--board", "--board"}, {"--board=2", "--board"},
      {"-b", "-b"},           {"-b2", "-b"},
      {"-bob", "-b"},         {"--json", "--json"},
      {"--json=1", "--json"}, {"--parallel=4", "--parallel"},
      {"--boards", nullptr},  {"--jsonx=1", nullptr},
      {"-x", nullptr},        {"-", nullptr},
      {"--", nullptr},        {"bob", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const OptionSpec* spec = option_named_by(c.word, kSpecs);
    // Whether a word names an option must match whether option_spelling has something to give.
    // "--jsonx=1" names nothing even though its "=" part is removed first.
    EXPECT_EQ(spec != nullptr, c.spelling != nullptr);
    if (spec != nullptr) {
      EXPECT_EQ(option_spelling(c.word), c.spelling);
    }
  }
  // The lone "-" at index 3 is not an option, so the first option word from index 1 is --json at
  // index 5.
  std::string words[] = {"tool", "alias", "update", "-", "rack", "--json", "-b"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                  words[4].data(), words[5].data(), words[6].data(), nullptr};
  EXPECT_EQ(option_word_from(7, argv, 1, kSpecs), 5);
  // The search includes `first` itself, so -b at index 6 is found.
  EXPECT_EQ(option_word_from(7, argv, 6, kSpecs), 6);
  // With argc 5 the search stops before --json and -b and returns 0.
  EXPECT_EQ(option_word_from(5, argv, 1, kSpecs), 0);
}

// Where the command words begin: after the options and a "--" that closed them, or, for a
// malformed option, after it and its value.
TEST(LeadingOptions, WhereTheCommandWordsBegin) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    int consumed;
    bool closed;
  };
  // "--json -- sn -b 1" consumes 2 and is closed. A leading "--" consumes 0 and is not closed,
  // because no option came before it. "--json=1" fails at its own word, so consumed is 1. A bare
  // -b at the end fails at index 2.
  const Case cases[] = {
      {{"--json", "--", "sn", "-b", "1"}, true, 2, true},
      {{"--", "sn"}, true, 0, false},
      {{"--json=1", "login", "kv0", "pw"}, false, 1, false},
      {{"-b", "1", "--board", "2", "login", "kv0", "pw"}, false, 4, false},
      {{"--json", "-b"}, false, 2, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    LeadingOptions options;
    std::string error;
    EXPECT_EQ(
        take_leading_options(static_cast<int>(words.size()), argv.data(), kSpecs, &options, &error),
        c.ok)
        << words[1];
    // consumed is checked for refused lines too, because take_leading_options fills it before
    // returning false.
    EXPECT_EQ(options.consumed, c.consumed) << words[1];
    EXPECT_EQ(options.closed, c.closed) << words[1];
  }
}

}  // namespace
}  // namespace kvx
