// The built kvx_cli against the in-process virtual board. Standard output is compared byte for
// byte; exit statuses are checked.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::file_exists;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;
using testing::write_file;
using namespace cli_goldens;

// Each TempDir starts with no board. The identity goldens run in order against a simulated board
// made under it.
TEST(CliEndToEnd, IdentityCommandsInProcess) {
  TempDir dir;
  expect_goldens("sim:" + dir.file("board") + ",fast");
}

TEST(CliEndToEnd, VerboseTracesEveryFrameAndTransaction) {
  TempDir dir;
  // "verbose" follows the command word here and turns on the frame and transaction dumps.
  const ToolResult r = cli("sim:" + dir.file("board") + ",fast", "deviceID verbose");
  // One row of the hex dump is sixteen zero bytes, each followed by a blank, then a newline.
  const std::string zero_line = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
  // The request to the MCU is shown as 64 bytes (four rows) and each transaction as five rows. The
  // reply is cut to 15 bytes before parsing. Bytes 05 12 1f 3d print as "5121f3d", and 01, 02 and
  // 0a print as 1, 2 and a.
  EXPECT_EQ(r.out, kBanner + kOpen +
                       "=====current required cmd(20) DEVICEID=====\n"
                       "get_deviceID:to MCU data len:64,to MCU data: \n"
                       "00 b1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n" +
                       zero_line + zero_line + zero_line +
                       "drv_read_write sending command:\n"
                       "00 40 4c 00 b1 00 00 00 00 00 00 00 00 00 00 00 \n" +
                       zero_line + zero_line + zero_line + zero_line +
                       "drv_read_write RECV command:\n"
                       "00 b1 00 00 00 00 00 00 05 12 1f 3d 01 02 0a 00 \n" +
                       zero_line + zero_line + zero_line + zero_line +
                       "get_deviceID get MCU data length:15,get data:\n"
                       "00 b1 00 00 00 00 00 00 05 12 1f 3d 01 02 0a \n"
                       "DEVICE ID:5121f3d\nPCB version(H):1\nPCB version(L):2\nRevision:a\n"
                       "=== DEVICEID operation completed ===\n");
  EXPECT_EQ(r.exit_code, 0);
}

class CliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CliFaults, ReportTheFailureAndExitHonestly) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string board = dir.file("board");
  // The board has to exist before its faults file can be written, so kvx_sim creates it first. The
  // ASSERT stops the case if that step fails.
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"init", board}).exit_code, 0);
  write_file(board + "/faults", std::string(c.rule) + "\n");
  ToolResult r = cli("sim:" + board + ",fast", c.words);
  // The case's text omits the banner, so the banner is added in front here.
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.exit_code, c.exit_code);
}

// Runs one instance for each entry of `fault_cases()`. `PrintTo` names each instance.
INSTANTIATE_TEST_SUITE_P(FaultPlan, CliFaults, ::testing::ValuesIn(fault_cases()));

TEST(CliEndToEnd, UnsetPortMeansNoDriver) {
  const ToolResult r = cli("", "deviceID");
  // With no port, the open returns -1, which "%x" prints as ffffffff. The write then fails and the
  // run exits 255.
  EXPECT_EQ(r.out, kBanner +
                       "kvx_get_version() fail!\nbuiltin-I2C failed ffffffff\n"
                       "=====current required cmd(20) DEVICEID=====\n"
                       "drv_read_write Failed to perform I2C transaction[W].\n"
                       "[Fail] read write: get_deviceID line 635\n"
                       "current required cmd(20) DEVICEID Failed!\n");
  EXPECT_EQ(r.exit_code, 255);
}

// Names travel as UTF-8 from the environment and the command line to the file system.
TEST(CliEndToEnd, NonAsciiNamesReachTheFileSystem) {
  TempDir dir;
  // Both names contain UTF-8 bytes above 0x7F.
  const std::string board = dir.file("tavle-\xC3\xA6\xC3\xB8\xC3\xA5");
  const std::string dump = "bilde-\xC3\xA6.bin";
  // The working directory is the temporary directory, so the relative dump name lands in it.
  const ToolResult r = run_tool(tool_path("kvx_cli"), {"dflash", "get", dump},
                                {{"KVX_PORT", "sim:" + board + ",fast"}}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // This file shows that the board directory was created under the non-ASCII name.
  EXPECT_TRUE(file_exists(board + "/board_set.txt"));
  EXPECT_TRUE(file_exists(dir.file(dump)));
}

TEST(CliEndToEnd, MalformedPortTouchesNoBoard) {
  TempDir dir;
  // An unknown port option, an unknown scheme and a zero board count are each refused.
  for (const std::string& value : {"sim:" + dir.file("b") + ",fsat", std::string("usb:0"),
                                   "sim:" + dir.file("b") + ",boards=0"}) {
    const ToolResult r = cli(value, "sn");
    EXPECT_EQ(r.out, kBanner) << value;
    EXPECT_NE(r.err.find("KVX_PORT"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << value;
    // The refusal comes before any board directory is made.
    EXPECT_FALSE(file_exists(dir.file("b"))) << value;
  }
}

// A board set's chip and count are fixed when it is made: naming others is a malformed setting,
// refused in one line that names it, and the set stays as it is.
TEST(CliEndToEnd, AnotherBoardCountOrChip_IsAMalformedSetting_TheSetStays) {
  TempDir dir;
  const std::string board = dir.file("board");
  // The first run creates the set. Its board_set.txt is kept for comparison after the refusals.
  ASSERT_EQ(cli("sim:" + board + ",fast", "sn").exit_code, 0);
  const std::string set = testing::read_file(board + "/board_set.txt");
  struct Case {
    const char* option;
    const char* why;
  };
  for (const Case& c : {Case{"boards=32", "holds 1 board, not 32"},
                        Case{"chip=m487", "holds m054 boards, not m487"}}) {
    const std::string value = "sim:" + board + "," + c.option + ",fast";
    // For boards=32 this reads "KVX_PORT: <board>: holds 1 board, not 32 in
    // 'sim:<board>,boards=32,fast'".
    const std::string line = "KVX_PORT: " + board + ": " + c.why + " in '" + value + "'\n";
    // kvx_upgrade, given no words, must refuse in the same way as kvx_cli.
    for (const auto& [tool, words] :
         {std::pair<const char*, std::vector<std::string>>{"kvx_cli", {"sn"}},
          {"kvx_upgrade", {}}}) {
      const ToolResult r = run_tool(tool_path(tool), words, {{"KVX_PORT", value}});
      EXPECT_EQ(r.out, kBanner) << tool << " " << value;
      EXPECT_EQ(r.err, line) << tool;
      EXPECT_EQ(r.exit_code, 1) << tool << " " << value;
    }
  }
  EXPECT_EQ(testing::read_file(board + "/board_set.txt"), set);
  // The refused count of 32 added no second board directory.
  EXPECT_FALSE(file_exists(board + "/board1"));
  // Naming the set's own count and chip is accepted.
  EXPECT_EQ(cli("sim:" + board + ",boards=1,chip=m054,fast", "sn").exit_code, 0);
}

TEST(CliEndToEnd, RefusalsSendNothing) {
  TempDir dir;
  const std::string port = "sim:" + dir.file("board") + ",fast";
  struct Case {
    const char* words;
    std::string out;
  };
  // The grammar refuses each of these lines before a port is installed. configID still prints its
  // PID and VID first.
  for (const Case& c : std::vector<Case>{
           {"configID 7749 1f3d", "PID(7749), VID(1f3d)\n"},
           {"Reset", "INVALID Command format\n" + kShortUsage},
           {"mac update 0x00 0x5a 0x11 1 2 3",
            "NOT Stellamar MAC address,should as below:\n"
            "kvx_cli.exe update_mac 0x02 0x5a 0x11 0xxx 0xxx 0xxx\n"},
           {"oem update",
            "Invalid command: It should be as below:\n"
            "kvx_cli.exe oem update 0x00 0x01 LS3A5000\n"},
       }) {
    const ToolResult r = cli(port, c.words);
    EXPECT_EQ(r.out, kBanner + c.out) << c.words;
    EXPECT_EQ(r.exit_code, 1) << c.words;
  }
  // No board directory exists, so no refusal reached a board.
  EXPECT_FALSE(file_exists(dir.file("board")));
}

TEST(CliEndToEnd, UsageForms) {
  ToolResult r = cli("", "");
  EXPECT_EQ(r.out, kBanner + "too few parameters\n" + kShortUsage);
  EXPECT_EQ(r.exit_code, 1);

  r = cli("", "help");
  EXPECT_EQ(r.exit_code, 1);
  // rfind with position 0 tests that the output starts with this prefix.
  EXPECT_EQ(r.out.rfind(
                kBanner + kShortUsage + "kvx_cli Commands: <cmd> [parameters], for example:\n", 0),
            0u);
  const std::string last = "kvx_cli.exe disk get info <CntrID,0,1> <portID,0,1...>\n";
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);

  // "verbose" alone leaves no command word: the usage comes in full.
  const ToolResult v = cli("", "verbose");
  EXPECT_EQ(v.exit_code, 1);
  // The expected text is "too few parameters" followed by everything "help" printed after the
  // banner.
  EXPECT_EQ(v.out, kBanner + "too few parameters\n" + r.out.substr(kBanner.size()));
}

}  // namespace
}  // namespace kvx
