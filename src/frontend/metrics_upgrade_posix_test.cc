// Metrics runs while a side-by-side upgrade works the same boards: the upgrade succeeds, and every
// board's readings are its own.

#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;

TEST(MetricsDuringUpgrade, UpgradeSucceedsAndEachBoardReadsItsOwn) {
  TempDir dir;
  const std::string port = "sim:" + dir.file("set");
  ASSERT_EQ(
      run_tool(tool_path("kvx_cli"), {"sn"}, {{"KVX_PORT", port + ",boards=3,fast"}}).exit_code, 0);
  // Every board's serial number label, one "board sn" line per board and run, from each metrics
  // run made while the upgrade lasts (pauses of a few milliseconds).
  const ToolResult r = run_tool(
      "/bin/sh",
      {"-c",
       "KVX_PORT=$3 \"$1\" --parallel >upgrade.out 2>&1 &\n"
       "pid=$!\n"
       "runs=0\n"
       "while kill -0 $pid 2>/dev/null; do\n"
       "  KVX_PORT=$3 \"$2\" --output kvx.prom 2>>metrics.err\n"
       "  case $? in 0|2) ;; *) echo \"metrics status $?\"; esac\n"
       "  sed -n 's/^kvx_board_info{board=\"\\([0-9]\\)\",serial_number=\"\\([^\"]*\\)\".*/\\1 "
       "\\2/p'"
       " kvx.prom >>labels.out\n"
       "  runs=$((runs + 1))\n"
       "done\n"
       "wait $pid; echo \"upgrade $?\"\n"
       "[ $runs -gt 1 ] && echo runs\n"
       "grep -v -e '^0 KVX0000000001$' -e '^1 KVX0000000002$' -e '^2 KVX0000000003$' "
       "-e '^[0-2] $' labels.out\n"
       "grep -c . labels.out >/dev/null && echo labels\n"
       "exit 0\n",
       "sh", tool_path("kvx_upgrade"), tool_path("kvx_metrics"), port + ",pause=3"},
      {}, dir.path());
  EXPECT_EQ(r.out, "upgrade 0\nruns\nlabels\n") << r.err;
  for (int board = 0; board < 3; ++board) {
    const std::string state =
        run_tool(tool_path("kvx_sim"), {"show", dir.file("set"), std::to_string(board)}).out;
    EXPECT_NE(state.find("fw=1.460000   # version 01.46\n"), std::string::npos) << state;
    EXPECT_NE(state.find("mode=application\n"), std::string::npos) << state;
  }
}

}  // namespace
}  // namespace kvx
