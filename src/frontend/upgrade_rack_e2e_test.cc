// The built kvx_upgrade choosing boards and running them side by side on a virtual rack: each
// board's texts are those of the one-after-another run, whole; the summary tells each board's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;
using testing::write_file;

// The listing the tool prints before any board is announced. Its three closing newlines are the
// marker Listing_SideBySide_SameBytes cuts at, and every later text is compared as following it
// directly.
const std::string kListing =
    "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n"
    "\nFound 3 pcs of Stellamar Controllers.\n"
    "Index     Product       SN\n"
    "-----------------------------------\n"
    "00        Falcet 512      KVX0000000001\n"
    "01        Falcet 512      KVX0000000002\n"
    "02        Falcet 512      KVX0000000003\n\n\n";
// The leading newline belongs to the summary, so board_text, which ends the last board's text at
// this heading, leaves the blank line out of that board's text.
const std::string kSummaryHead =
    "\nBoard  SN             Firmware before  Firmware after  Data flash  Seconds  Result\n";
const char* const kStart = "Start to upgrade firmware of Stellamar Controller SN(";

// Board 0 gives "KVX0000000001". This matches the listing's serial numbers only while board + 1 is
// a single digit.
std::string sn(int board) {
  return "KVX000000000" + std::to_string(board + 1);
}

// The time a board's data flash was written, and the seconds a board took, vary from run to run.
std::string masked(const std::string& text) {
  static const std::regex update_time("dev update time:\t\t [^\n]*\n");
  // Two or more spaces, a number with one decimal, then two spaces. For example, "done    12.3
  // upgraded" becomes "done  S  upgraded", the form the expected summary rows use.
  static const std::regex seconds("  +[0-9]+\\.[0-9]  ");
  return std::regex_replace(std::regex_replace(text, update_time, "dev update time: T\n"), seconds,
                            "  S  ");
}

// A board's texts: from its announcement to the next board's or the summary.
std::string board_text(const std::string& out, int board) {
  // The trailing ")\n" makes the match cover the whole serial number, not just a leading part of a
  // longer one.
  const size_t from = out.find(kStart + sn(board) + ")\n");
  // A board that was never announced yields empty text, which then fails to match the text of the
  // one-after-another run.
  if (from == std::string::npos) return "";
  // The search starts one past `from` so it skips this board's own announcement.
  size_t to = out.find(kStart, from + 1);
  // If neither another announcement nor the summary follows, `to` stays npos, and substr then
  // takes the rest of the output.
  if (to == std::string::npos) to = out.find(kSummaryHead, from);
  return out.substr(from, to - from);
}

class RackUpgrade : public ::testing::Test {
 protected:
  // Each run uses the fixture's temp dir as its working directory. The port points the simulator
  // at the file `set` inside it, with three fast boards unless told otherwise.
  ToolResult upgrade(const std::vector<std::string>& args, const std::string& set = "set",
                     const std::string& options = ",boards=3,fast") {
    return run_tool(tool_path("kvx_upgrade"), args,
                    {{"KVX_PORT", "sim:" + dir_.file(set) + options}}, dir_.path());
  }
  // Prints the simulator's stored state for one board of the set. Tests search it for lines such
  // as "fw=1.460000".
  std::string show(int board, const std::string& set = "set") {
    return run_tool(tool_path("kvx_sim"), {"show", dir_.file(set), std::to_string(board)}).out;
  }
  TempDir dir_;
};

TEST_F(RackUpgrade, BoardList_ListsAllUpgradesThoseListedHighestFirst) {
  const ToolResult r = upgrade({"--board", "0,2"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The listing must be followed immediately by an announcement. The two added characters are the
  // first two of kStart.
  EXPECT_EQ(r.out.substr(0, kListing.size() + 2), kListing + kStart[0] + kStart[1]);
  // The first announcement is board 2's, right at the end of the listing: selected boards run
  // highest index first.
  EXPECT_EQ(r.out.find(kStart + sn(2)), kListing.size());
  EXPECT_LT(r.out.find(kStart + sn(2)), r.out.find(kStart + sn(0)));
  EXPECT_EQ(r.out.find(kStart + sn(1)), std::string::npos);
  // Board 1 was not selected, so its firmware must stay at the version the set started with.
  EXPECT_NE(show(1).find("fw=1.450000"), std::string::npos) << show(1);
  EXPECT_NE(show(0).find("fw=1.460000"), std::string::npos);
  EXPECT_NE(show(2).find("fw=1.460000"), std::string::npos);
  const std::string summary = masked(r.out.substr(r.out.find(kSummaryHead)));
  EXPECT_EQ(summary,
            kSummaryHead +
                "00     KVX0000000001  00010405         00010406        done  S  upgraded\n"
                "02     KVX0000000003  00010405         00010406        done  S  upgraded\n"
                "2 of 2 boards upgraded\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RackUpgrade, BoardNotReached_OneLineNothingUpgraded) {
  struct Case {
    std::vector<std::string> args;
    std::string options;
    std::string out;
  };
  const std::string legacy =
      "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n"
      "[Warning] Please upgrade driver to v1.2.29.0, now only support one card upgrade!\n";
  // Unlisted boards are named in the order given (04 before 03). With the legacy option the tool
  // prints a warning instead of a listing and reaches only board 00.
  const Case cases[] = {
      {{"--board", "1,5"},
       ",boards=3,fast",
       kListing + "--board: board 05 is not in the listing: nothing upgraded\n"},
      {{"--parallel", "-b", "4,0,3"},
       ",boards=3,fast",
       kListing + "--board: boards 04, 03 are not in the listing: nothing upgraded\n"},
      {{"--board", "1"},
       ",legacy,fast",
       legacy + "--board: the driver reaches board 00 only: nothing upgraded\n"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set, so one case's run cannot change what the next case's
    // before-and-after comparison sees.
    TempDir set;
    const std::string port = "sim:" + set.file("rack") + c.options;
    const auto show_all = [&] {
      std::string all;
      for (int b = 0; b < 3; ++b) {
        all += run_tool(tool_path("kvx_sim"), {"show", set.file("rack"), std::to_string(b)}).out;
      }
      return all;
    };
    (void)run_tool(tool_path("kvx_cli"), {"sn"}, {{"KVX_PORT", port}});  // makes the set
    const std::string before = show_all();
    const ToolResult r = run_tool(tool_path("kvx_upgrade"), c.args, {{"KVX_PORT", port}});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, c.out);
    // The boards' states match the snapshot taken before the run, which shows a refused selection
    // writes nothing.
    EXPECT_EQ(show_all(), before);
  }
}

// The options name boards to upgrade: no other form takes them, and nothing is touched.
TEST_F(RackUpgrade, WithAnotherForm_Refused) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"--parallel", "4"},
       "--board and --parallel go with the upgrade of the boards only, not with \"4\" (write "
       "--parallel=4)\n"},
      {{"-b", "1", "help"},
       "--board and --parallel go with the upgrade of the boards only, not with \"help\"\n"},
      {{"--board=1", "a.bin", "b.bin", "gen"},
       "--board and --parallel go with the upgrade of the boards only, not with \"a.bin\"\n"},
      {{"--plan", "help"},
       "--plan and --skip-current go with the upgrade of the boards only, not with \"help\"\n"},
      {{"--skip-current", "a.bin", "b.bin", "gen"},
       "--plan and --skip-current go with the upgrade of the boards only, not with \"a.bin\"\n"},
  };
  for (const Case& c : cases) {
    const ToolResult r = upgrade(c.args, "set", ",bad-option");  // KVX_PORT is not looked at
    EXPECT_EQ(r.exit_code, 1);
    // The first output line is skipped. Everything after it must be exactly the refusal line.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.line);
  }
}

TEST_F(RackUpgrade, Parallel_EachBoardsTextsWholeAsOneAfterAnother) {
  // No options means boards run one after another. This run uses its own set file, so the two runs
  // start from identical, separate boards.
  const ToolResult one_by_one = upgrade({}, "sequential");
  ASSERT_EQ(one_by_one.exit_code, 0) << one_by_one.out;
  const ToolResult side_by_side = upgrade({"--parallel"});
  ASSERT_EQ(side_by_side.exit_code, 0) << side_by_side.out << side_by_side.err;
  EXPECT_EQ(side_by_side.err, "");  // no live lines off a terminal

  // The listing, each board's texts whole in the order the boards ended, the summary.
  std::vector<std::pair<size_t, std::string>> ended;
  for (int board = 0; board < 3; ++board) {
    const std::string text = board_text(side_by_side.out, board);
    EXPECT_EQ(masked(text), masked(board_text(one_by_one.out, board))) << board;
    // Each board's text is keyed by where it starts in the side-by-side output, so sorting gives
    // the order in which the boards printed.
    ended.emplace_back(side_by_side.out.find(text), text);
  }
  std::sort(ended.begin(), ended.end());
  std::string whole = kListing;
  for (const auto& e : ended) whole += e.second;
  whole += kSummaryHead;
  // Summary rows stay in index order whatever order the boards ended in. The leading "0" works
  // only for single-digit indexes.
  for (int board = 0; board < 3; ++board) {
    whole += "0" + std::to_string(board) + "     " + sn(board) +
             "  00010405         00010406        done  S  upgraded\n";
  }
  whole += "3 of 3 boards upgraded\n";
  // The whole output must equal listing, texts and summary laid end to end, so no board's lines
  // may interleave with another's.
  EXPECT_EQ(masked(side_by_side.out), masked(whole));
  for (int board = 0; board < 3; ++board) {
    const std::string state = show(board);
    for (const std::string& line : std::vector<std::string>{
             "mode=application\n", "fw=1.460000   # version 01.46\n", "sn=" + sn(board) + "\n"}) {
      EXPECT_NE(state.find(line), std::string::npos) << state;
    }
  }
}

// A firmware step that fails keeps boards not yet started from starting; running boards finish;
// a data flash failure stops nothing.
TEST_F(RackUpgrade, Parallel_FailuresAsOneAfterAnother) {
  const std::string upgraded = "00010405         00010406        done  S  upgraded\n";
  struct Case {
    const char* faults;
    const char* at_once;
    std::string rows;  // after the serial numbers' columns
  };
  // At one at a time, boards run 2, then 1, so board 1's firmware failure leaves board 0 not
  // started. With every board at once, boards 0 and 2 are already running and finish. A data flash
  // failure on board 1 stops none of the others.
  const Case cases[] = {
      {"board=1 code=0xA0 fail-write\n", "--parallel=1",
       "00     KVX0000000001  -                -               -                 -  not started\n"
       "01     KVX0000000002  00010405         -               -  S  firmware failed\n"
       "02     KVX0000000003  " +
           upgraded + "1 of 3 boards upgraded\n"},
      {"board=1 code=0xA0 fail-write\n", "--parallel",
       "00     KVX0000000001  " + upgraded +
           "01     KVX0000000002  00010405         -               -  S  firmware "
           "failed\n"
           "02     KVX0000000003  " +
           upgraded + "2 of 3 boards upgraded\n"},
      {"board=1 code=0xC3 status=2\n", "--parallel=1",
       "00     KVX0000000001  " + upgraded +
           "01     KVX0000000002  00010405         00010406        failed  S  data flash "
           "failed\n"
           "02     KVX0000000003  " +
           upgraded + "2 of 3 boards upgraded\n"},
  };
  for (const Case& c : cases) {
    TempDir set;
    // The faults file goes into the directory the port names, and is written before the tool
    // starts.
    write_file(set.file("faults"), std::string(c.faults));
    const ToolResult r = run_tool(tool_path("kvx_upgrade"), {c.at_once},
                                  {{"KVX_PORT", "sim:" + set.path() + ",boards=3,fast"}});
    // A failure on any board makes the whole run exit with 255, while the summary is still
    // printed.
    EXPECT_EQ(r.exit_code, 255) << c.faults << c.at_once << r.out;
    const size_t summary = r.out.find(kSummaryHead);
    // ASSERT rather than EXPECT, because substr on npos would throw.
    ASSERT_NE(summary, std::string::npos) << r.out;
    EXPECT_EQ(masked(r.out.substr(summary)), kSummaryHead + c.rows) << c.faults << c.at_once;
  }
}

// Read side by side (--parallel, --plan), the listing is printed as when read one after another,
// a board's failure lines where they were.
TEST_F(RackUpgrade, Listing_SideBySide_SameBytes) {
  std::vector<std::string> listings;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-b", "0"}, {"-b", "0", "--parallel"}, {"--plan", "-b", "0"}}) {
    TempDir set;
    write_file(set.file("faults"), std::string("board=1 code=0xE3 status=1\n"));
    const ToolResult r = run_tool(tool_path("kvx_upgrade"), args,
                                  {{"KVX_PORT", "sim:" + set.path() + ",boards=3,fast"}});
    // Exit 0 despite the failure on board 1: only board 0 is selected, so the failure shows up
    // only in the listing.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The listing runs up to and including its first three consecutive newlines.
    listings.push_back(r.out.substr(0, r.out.find("\n\n\n") + 3));
  }
  // Board 1's row loses its serial number and is preceded by the failure line, both at the row's
  // usual place.
  EXPECT_EQ(listings[0], kListing.substr(0, kListing.find("01 ")) +
                             "get SN NOT Supported:\n01        Falcet 512      \n" +
                             kListing.substr(kListing.find("02 ")));
  // The side-by-side and plan forms must print exactly the same bytes as the one-after-another
  // form.
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_EQ(listings[2], listings[0]);
}

}  // namespace
}  // namespace kvx
