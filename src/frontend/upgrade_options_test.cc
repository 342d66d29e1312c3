#include "frontend/upgrade_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_capture.h"

namespace kvx {
namespace {

struct Taken {
  bool ok = false;
  std::string out;
  UpgradeOptions options;
  std::vector<std::string> rest;
};

Taken take(std::vector<std::string> words) {
  words.insert(words.begin(), "kvx_upgrade");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  char** args = argv.data();
  Taken t;
  testing::ConsoleCapture console;
  t.ok = take_upgrade_options(console, argc, args, t.options);
  t.out = console.take_out();
  for (int i = 1; i < argc; ++i) t.rest.emplace_back(args[i]);
  return t;
}

TEST(UpgradeOptions, BoardsAndBoardsAtOnce) {
  struct Case {
    std::vector<std::string> words;
    bool rack;
    std::vector<uint32_t> boards;
    uint32_t at_once;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, false, {}, 0, {}},
      {{"help"}, false, {}, 0, {"help"}},
      {{"--paral"}, false, {}, 0, {"--paral"}},  // no option of the tool: a form as before
      {{"--board", "3"}, true, {3}, 0, {}},
      {{"-b5,0,2"}, true, {5, 0, 2}, 0, {}},
      {{"--board=007,31"}, true, {7, 31}, 0, {}},
      {{"--parallel"}, true, {}, kMaxBoards, {}},
      {{"--parallel=2", "-b", "1,2,3"}, true, {1, 2, 3}, 2, {}},
      {{"--parallel=99999999999999"}, true, {}, kMaxBoards, {}},
      {{"--parallel", "4"}, true, {}, kMaxBoards, {"4"}},  // refused by the front end
      // Words after a "--" that closed the options, and words that name no option, are kept.
      {{"--json", "--", "a.bin", "-b", "gen"}, false, {}, 0, {"a.bin", "-b", "gen"}},
      {{"help", "-x"}, false, {}, 0, {"help", "-x"}},
  };
  for (const Case& c : cases) {
    const Taken t = take(c.words);
    const std::string words = ::testing::PrintToString(c.words);
    ASSERT_TRUE(t.ok) << words << t.out;
    EXPECT_EQ(t.out, "") << words;
    EXPECT_EQ(t.options.rack, c.rack) << words;
    EXPECT_EQ(t.options.boards, c.boards) << words;
    EXPECT_EQ(t.options.at_once, c.at_once) << words;
    EXPECT_EQ(t.rest, c.rest) << words;
  }
}

TEST(UpgradeOptions, PlanAndSkipCurrent) {
  struct Case {
    std::vector<std::string> words;
    bool plan;
    bool skip_current;
    uint32_t at_once;
  };
  const Case cases[] = {
      {{"--plan"}, true, false, 0},
      {{"--skip-current", "-b", "1"}, false, true, 0},
      {{"--json", "--plan", "--skip-current", "--parallel=2"}, true, true, 2},
  };
  for (const Case& c : cases) {
    const Taken t = take(c.words);
    const std::string words = ::testing::PrintToString(c.words);
    ASSERT_TRUE(t.ok) << words << t.out;
    EXPECT_TRUE(t.options.rack) << words;  // the run ends with its table
    EXPECT_EQ(t.options.plan, c.plan) << words;
    EXPECT_EQ(t.options.skip_current, c.skip_current) << words;
    EXPECT_EQ(t.options.at_once, c.at_once) << words;
    EXPECT_TRUE(t.rest.empty()) << words;
  }
  const Taken twice = take({"--plan", "--plan"});
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.out, "option --plan is given twice\n");
  const Taken after = take({"help", "--skip-current"});
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.out, "option --skip-current after help: options go before the other words\n");
}

TEST(UpgradeOptions, Malformed_OneLine) {
  struct Case {
    std::vector<std::string> words;
    const char* out;
  };
  const Case cases[] = {
      {{"--board"}, "option --board needs a value\n"},
      {{"--board", ""}, "--board: \"\" is not a list of board indices such as 3 or 0,2,5\n"},
      {{"--board", "1,,2"},
       "--board: \"1,,2\" is not a list of board indices such as 3 or 0,2,5\n"},
      {{"--board", "2,"}, "--board: \"2,\" is not a list of board indices such as 3 or 0,2,5\n"},
      {{"-b", "-1"}, "--board: \"-1\" is not a list of board indices such as 3 or 0,2,5\n"},
      {{"--board", "32"},
       "--board: board 32 is out of range: a controller carries 32 boards at most (00 to 31)\n"},
      {{"--board", "4294967296"},
       "--board: board 4294967296 is out of range: a controller carries 32 boards at most (00 to "
       "31)\n"},
      {{"--board", "1,01"}, "--board: board 01 is listed twice\n"},
      {{"--board=1", "-b2"}, "option --board is given twice\n"},
      {{"--parallel=0"}, "--parallel: \"0\" is not a number of boards (1 or more)\n"},
      {{"--parallel="}, "--parallel: \"\" is not a number of boards (1 or more)\n"},
      {{"--parallel=+2"}, "--parallel: \"+2\" is not a number of boards (1 or more)\n"},
  };
  for (const Case& c : cases) {
    const Taken t = take(c.words);
    EXPECT_FALSE(t.ok) << c.out;
    EXPECT_EQ(t.out, c.out);
  }
}

// An option after the other words would be read as a file name, or make the form one of another
// word count: refused, naming it.
TEST(UpgradeOptions, AfterTheOtherWords_Refused) {
  struct Case {
    std::vector<std::string> words;
    const char* out;
  };
  const Case cases[] = {
      {{"help", "--json"}, "option --json after help: options go before the other words\n"},
      {{"a.bin", "b.bin", "gen", "--board", "1"},
       "option --board after a.bin: options go before the other words\n"},
      {{"a.bin", "-b2.bin", "gen"}, "option -b after a.bin: options go before the other words\n"},
      {{"--json", "help", "--parallel=2"},
       "option --parallel after help: options go before the other words\n"},
  };
  for (const Case& c : cases) {
    const Taken t = take(c.words);
    EXPECT_FALSE(t.ok) << c.out;
    EXPECT_EQ(t.out, c.out);
  }
}

}  // namespace
}  // namespace kvx
