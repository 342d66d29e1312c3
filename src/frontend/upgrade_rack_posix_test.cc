// A side-by-side upgrade of a virtual rack that is killed half way, or that other tools talk to
// while it runs: no board is left where a second run cannot bring it back, and no tool gets
// another board's answer.

#include <gtest/gtest.h>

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

std::string sn(int board) {
  return "KVX000000000" + std::to_string(board + 1);
}

class RackUpgradeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the set of three boards.
    ASSERT_EQ(
        run_tool(tool_path("kvx_cli"), {"sn"}, {{"KVX_PORT", port(",boards=3,fast")}}).exit_code,
        0);
  }
  std::string port(const std::string& options) const { return "sim:" + dir_.file("set") + options; }
  std::string show(int board) const {
    return run_tool(tool_path("kvx_sim"), {"show", dir_.file("set"), std::to_string(board)}).out;
  }
  // Runs `script` with the tools and the set's port (pauses of a few milliseconds) as $1..$4.
  ToolResult script(const std::string& text) const {
    return run_tool("/bin/sh",
                    {"-c", text, "sh", tool_path("kvx_upgrade"), tool_path("kvx_cli"),
                     tool_path("kvx_sim"), port(",pause=3"), dir_.file("set")},
                    {}, dir_.path());
  }
  void expect_upgraded() const {
    for (int board = 0; board < 3; ++board) {
      const std::string state = show(board);
      for (const std::string& line : std::vector<std::string>{
               "mode=application\n", "fw=1.460000   # version 01.46\n", "sn=" + sn(board) + "\n"}) {
        EXPECT_NE(state.find(line), std::string::npos) << state;
      }
    }
  }
  TempDir dir_;
};

// Killed once every board is in its loader, the run leaves them there; the next run finds them
// there and upgrades them. The boards are looked at without their locks, which the stopped run
// may hold.
TEST_F(RackUpgradeProcess, KilledWithBoardsInTheirLoaders_RerunRecovers) {
  const ToolResult killed = script(
      "sim=$3; set=$5\n"
      "KVX_PORT=$4 \"$1\" --parallel >/dev/null 2>&1 &\n"
      "pid=$!\n"
      "in_loader() { \"$sim\" show \"$set\" $1 | grep -q '^mode=loader$'; }\n"
      // Stopped while the boards are looked at: none leaves its loader between the look and the
      // kill.
      "while kill -STOP $pid 2>/dev/null; do\n"
      "  if in_loader 0 && in_loader 1 && in_loader 2; then kill -KILL $pid; echo killed; break; "
      "fi\n"
      "  kill -CONT $pid\n"
      "  sleep 0.05\n"
      "done\n"
      "wait $pid\n");
  ASSERT_EQ(killed.out, "killed\n") << killed.err;
  for (int board = 0; board < 3; ++board) {
    EXPECT_NE(show(board).find("mode=loader\n"), std::string::npos);
  }

  const ToolResult again =
      run_tool(tool_path("kvx_upgrade"), {"--parallel"}, {{"KVX_PORT", port(",fast")}});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  // A board in its loader has no serial number to list.
  for (int board = 0; board < 3; ++board) {
    EXPECT_NE(again.out.find("0" + std::to_string(board) +
                             "     -              loader           00010406        done"),
              std::string::npos)
        << again.out;
  }
  expect_upgraded();
}

// kvx_cli asks each board in turn for its serial number all through the run: each answer it
// prints is the asked board's, and the upgrade ends as it would alone.
TEST_F(RackUpgradeProcess, QueriesDuringTheRun_OwnAnswersAndTheRunSucceeds) {
  const ToolResult r = script(
      "KVX_PORT=$4 \"$1\" --parallel >upgrade.out 2>&1 &\n"
      "pid=$!\n"
      "i=0\n"
      "while kill -0 $pid 2>/dev/null; do\n"
      "  b=$((i % 3)); i=$((i + 1))\n"
      "  KVX_PORT=$4 \"$2\" --board $b sn >query.out 2>&1 && echo ok\n"
      "  sed -n \"s/^SN:/$b /p\" query.out >>answers.out\n"
      "done\n"
      "wait $pid; echo \"upgrade $?\"\n"
      "wc -l <answers.out\n"
      "grep -v -e '^0 KVX0000000001$' -e '^1 KVX0000000002$' -e '^2 KVX0000000003$' answers.out\n"
      "exit 0\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // "ok" per query that succeeded, the upgrade's status, one answer per query and none that names
  // another board's serial number.
  const size_t status = r.out.find("upgrade 0\n");
  ASSERT_NE(status, std::string::npos) << r.out;
  const std::string oks = r.out.substr(0, status);
  const size_t answered = oks.size() / 3;
  // How many queries fit in the run depends on the machine's load; one is enough to show it.
  EXPECT_GT(answered, 0u) << r.out;
  EXPECT_EQ(oks, [&] {
    std::string s;
    for (size_t i = 0; i < answered; ++i) s += "ok\n";
    return s;
  }());
  EXPECT_EQ(r.out.substr(status), "upgrade 0\n" + std::to_string(answered) + "\n");
  expect_upgraded();
}

}  // namespace
}  // namespace kvx
