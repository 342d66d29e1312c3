// kvx_cli's --board option against a virtual rack of three boards: the command reaches the chosen
// board and only that one; "all" runs it on every board in turn, each from the same start; and
// every refusal touches no board. Standard output is compared byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::file_exists;
using testing::TempDir;
using testing::ToolResult;
using namespace cli_goldens;

std::string rack_port(const TempDir& dir, const std::string& options = "boards=3,fast") {
  return "sim:" + dir.file("rack") + "," + options;
}

std::string sn_of(int board) {
  return "KVX000000000" + std::to_string(board + 1);
}

std::string header(int board, const std::string& sn) {
  return "[board 0" + std::to_string(board) + "] SN " + sn + "\n";
}

std::string sn_ran(const std::string& sn) {
  return ran(15, "GET SN", "SN:" + sn + "\n");
}

/// What kvx_sim shows of a board's stored serial number.
std::string stored_sn(const TempDir& dir, int board) {
  const ToolResult r =
      run_tool(tool_path("kvx_sim"), {"show", dir.file("rack"), std::to_string(board)});
  const size_t at = r.out.find("\nsn=");
  return at == std::string::npos ? "" : r.out.substr(at + 4, r.out.find('\n', at + 1) - at - 4);
}

struct Case {
  std::string words;
  std::string out;  // after the banner
  int exit_code;
};

void expect_run(const std::string& port, const Case& c) {
  const ToolResult r = cli(port, c.words);
  EXPECT_EQ(r.out, kBanner + c.out) << c.words;
  EXPECT_EQ(r.err, "") << c.words;
  EXPECT_EQ(r.exit_code, c.exit_code) << c.words;
}

TEST(BoardOption, TheCommandReachesTheChosenBoard) {
  TempDir dir;
  for (const Case& c : {
           Case{"--board 2 sn", sn_ran(sn_of(2)), 0},
           Case{"-b 1 sn", sn_ran(sn_of(1)), 0},
           Case{"--board=0 sn", sn_ran(sn_of(0)), 0},
           Case{"-b02 sn", sn_ran(sn_of(2)), 0},
           Case{"sn", sn_ran(sn_of(0)), 0},
       }) {
    expect_run(rack_port(dir), c);
  }
}

TEST(BoardOption, AWriteChangesOnlyTheChosenBoard) {
  TempDir dir;
  const std::string port = rack_port(dir);
  for (const Case& c : {
           Case{"-b 1 beep on", ran(1, "BEEP CONTROL", ""), 0},
           Case{"-b 1 beep get", ran(1, "BEEP CONTROL", "beep alarming\n"), 0},
           Case{"-b 0 beep get", ran(1, "BEEP CONTROL", "beep mute\n"), 0},
           Case{"-b 2 beep get", ran(1, "BEEP CONTROL", "beep mute\n"), 0},
           Case{"beep get", ran(1, "BEEP CONTROL", "beep mute\n"), 0},
           Case{"--board 1 sn update KVX0000000042",
                ran(8, "UPDATE_SN", "[response] SN:KVX0000000042\n"), 0},
           Case{"--board 1 sn", sn_ran("KVX0000000042"), 0},
       }) {
    expect_run(port, c);
  }
  EXPECT_EQ(stored_sn(dir, 0), sn_of(0));
  EXPECT_EQ(stored_sn(dir, 1), "KVX0000000042");
  EXPECT_EQ(stored_sn(dir, 2), sn_of(2));
}

// The trailing "verbose" still works; its dumps show the probe on board 0, then the command's
// frame in the extended layout with the board at offset 4.
TEST(BoardOption, VerboseShowsTheBoardInEveryFrame) {
  TempDir dir;
  const ToolResult r = cli(rack_port(dir), "--board 2 sn verbose");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find(kBanner + "sending A6 command:\n00 00 05 00 00 40 4c 00 a6 00 00 00 "), 0u);
  EXPECT_NE(r.out.find("drv_read_write sending command:\n00 00 05 00 02 40 4c 00 e3 00 00 00 "),
            std::string::npos);
  EXPECT_NE(r.out.find("SN:" + sn_of(2) + "\n=== GET SN operation completed ===\n"),
            std::string::npos);
}

// Nothing is looked at: the virtual rack is not even created.
TEST(BoardOption, RefusedBeforeAnyBoardIsReached) {
  const std::string bad_value = " is not a board index (0 to 31) or \"all\"\n";
  for (const Case& c : {
           Case{"--board x sn", "option --board: \"x\"" + bad_value, 1},
           Case{"--board -1 sn", "option --board: \"-1\"" + bad_value, 1},
           Case{"--board 99999999999 sn", "option --board: \"99999999999\"" + bad_value, 1},
           Case{"-b 32 sn", "option --board: \"32\"" + bad_value, 1},
           Case{"--board= sn", "option --board: \"\"" + bad_value, 1},
           Case{"--board", "option --board needs a value\n", 1},
           Case{"-b 1 --board 2 sn", "option --board is given twice\n", 1},
           Case{"--board 1 help", "option --board: help touches no board\n", 1},
           Case{"-b 0 configID 1 2", "option --board: configID touches no board\n", 1},
           Case{"-b all dflash list image.bin", "option --board: dflash list touches no board\n",
                1},
           Case{"-b 1 df_gen -h", "option --board: df_gen touches no board\n", 1},
           Case{"-b 1 df_gen_json -h", "option --board: df_gen_json touches no board\n", 1},
           Case{"--board all dflash get image.bin",
                "--board all: dflash get would write every board's image to one file; choose "
                "one board\n",
                1},
           Case{"-b 1 beep",
                "Invalid command: It should be as below:\n"
                "kvx_cli Commands: beep <[on]..[off]..[get]>\n",
                1},
           Case{"--board 1", "too few parameters\n" + kShortUsage, 1},
           // Not an option of the tool: a command word, unknown as it always was.
           Case{"--boards 1 sn", "INVALID Command format\n" + kShortUsage, 1},
       }) {
    TempDir dir;
    expect_run(rack_port(dir), c);
    EXPECT_FALSE(file_exists(dir.file("rack"))) << c.words;
  }
}

// An option written after the command word, whatever the word, is refused before the port is set
// up: the virtual rack is not even created. A value written like an option counts as one.
TEST(BoardOption, AnOptionAfterTheCommandWord_Refused) {
  const std::string go_before = ": options go before the command word\n";
  for (const Case& c : {
           Case{"sn update KVX0000000099 --board 2", "option --board after sn" + go_before, 1},
           Case{"rldrom -b 2", "option -b after rldrom" + go_before, 1},
           Case{"dflash update image.bin -b2", "option -b after dflash" + go_before, 1},
           Case{"-b 1 pname update ZQ1 --board=2", "option --board after pname" + go_before, 1},
           Case{"alias update rack-7 --json", "option --json after alias" + go_before, 1},
           Case{"sn --json=1 verbose", "option --json after sn" + go_before, 1},
           Case{"alias update -bob", "option -b after alias" + go_before, 1},
           Case{"session check admin - -a sha1 -b 1", "option -b after session" + go_before, 1},
           Case{"help sn --board 2", "option --board after help" + go_before, 1},
           Case{"help -b2", "option -b after help" + go_before, 1},
           // The generators' own options are short: the tool's long ones are refused after them.
           Case{"df_gen_json -j board.json -b out.bin --board 2",
                "option --board after df_gen_json" + go_before, 1},
           Case{"df_gen -i aprom.bin -o out.bin --json", "option --json after df_gen" + go_before,
                1},
       }) {
    TempDir dir;
    expect_run(rack_port(dir), c);
    EXPECT_FALSE(file_exists(dir.file("rack"))) << c.words;
  }
}

// After a "--" that closed the options, every word is the command's own; a generator reads its own
// short options.
TEST(BoardOption, WordsThatAreNotTheToolsOptions_AreKept) {
  TempDir dir;
  expect_run(rack_port(dir),
             Case{"--board 1 -- alias update -bob",
                  ran(31, "UPDATE ALIAS", "[response] Alias:-bob" + zeros(6) + "\n"), 0});
  // The generator's own -b is left to it.
  const ToolResult r = cli("", "df_gen_json -b");
  EXPECT_EQ(r.out, kBanner + "Usge: df_gen_json -j [df.json] -b [dataflash.bin] -v [version]\n");
  EXPECT_EQ(r.err, "df_gen_json: option requires an argument -- 'b'\n");
  EXPECT_EQ(r.exit_code, 255);
}

struct DriverCase {
  std::string options;  // of the virtual rack
  std::string faults;
  std::string words;
  std::string out;  // after the banner
};

// The probe finds no such board: a line after the probe's own, and no command is sent.
TEST(BoardOption, ABoardTheDriverDoesNotReachIsRefused) {
  const std::string update = " sn update KVX0000000099";
  for (const DriverCase& c : {
           DriverCase{"boards=3,fast", "", "--board 3" + update,
                      "--board 3: no such board; the driver reaches 3 boards, 00 to 02\n"},
           DriverCase{"boards=1,fast", "", "-b 1" + update,
                      "--board 1: no such board; the driver reaches one board, board 00\n"},
           DriverCase{"legacy,fast", "", "-b 1" + update,
                      "--board 1: no such board; the driver addresses one board only, board 00\n"},
           DriverCase{"boards=3,fast", "version=0", "-b 1" + update,
                      "probe_driver_version kvx_get_version() fail!\n"
                      "--board 1: the driver is not reachable\n"},
           DriverCase{"boards=3,fast", "count-fail", "--board all" + update,
                      "--board all: the board count could not be read\n"},
       }) {
    SCOPED_TRACE(c.options + " " + c.faults + " " + c.words);
    TempDir dir;
    ASSERT_EQ(cli(rack_port(dir, c.options), "sn").exit_code, 0);
    testing::write_file(dir.file("rack/faults"), c.faults + "\n");
    const ToolResult r = cli(rack_port(dir, c.options), c.words);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(stored_sn(dir, 0), sn_of(0));
  }
}

TEST(BoardOption, AllRunsOnEveryBoardInIndexOrder) {
  TempDir dir;
  expect_run(rack_port(dir), Case{"--board all sn",
                                  header(0, sn_of(0)) + sn_ran(sn_of(0)) + header(1, sn_of(1)) +
                                      sn_ran(sn_of(1)) + header(2, sn_of(2)) + sn_ran(sn_of(2)),
                                  0});
  // A driver that reaches one board without naming it: that board alone.
  TempDir legacy;
  expect_run(rack_port(legacy, "legacy,fast"),
             Case{"-b all sn", header(0, sn_of(0)) + sn_ran(sn_of(0)), 0});
}

struct FaultRun {
  const char* faults;
  const char* words;
  std::string out;  // after the banner
  int exit_code;
};

// A board that fails does not stop the others; the exit status is the worst of the boards'. The
// header's own read does not count: a board whose serial number cannot be read still runs the
// command, and its status is the command's.
TEST(BoardOption, AllGoesOnPastAFailingBoard) {
  const std::string device_id = ran(20, "DEVICEID",
                                    "DEVICE ID:5121f3d\nPCB version(H):1\nPCB version(L):2\n"
                                    "Revision:a\n");
  const std::string fw_ver = ran(17, "FW_VERSION", "Firmware version:01.45\n");
  const std::string fw_ver_refused = ran(17, "FW_VERSION", "NOT SUPPORTED:\n");
  const std::string h0 = header(0, sn_of(0));
  const std::string h1 = header(1, sn_of(1));
  const std::string h2 = header(2, sn_of(2));
  for (const FaultRun& c : {
           FaultRun{"board=1 code=0xB1 status=1", "deviceID",
                    h0 + device_id + h1 + kOpen +
                        "=====current required cmd(20) DEVICEID=====\nNOT SUPPORT:\n"
                        "current required cmd(20) DEVICEID Failed!\n" +
                        h2 + device_id,
                    255},
           FaultRun{"board=2 code=0xA6 status=1", "fw ver",
                    h0 + fw_ver + h1 + fw_ver + h2 + fw_ver_refused, 2},
           // The probe is board 0's first FW_VERSION exchange; the command is its second.
           FaultRun{"board=0 code=0xA6 nth=2 status=1\nboard=1 code=0xA6 fail-read", "fw ver",
                    h0 + fw_ver_refused + h1 + kOpen +
                        "=====current required cmd(17) FW_VERSION=====\n"
                        "drv_read_write Failed to perform I2C transaction[R].\n"
                        "[Fail] read write: firmware_version line 1833\n"
                        "current required cmd(17) FW_VERSION Failed!\n" +
                        h2 + fw_ver,
                    255},
           FaultRun{"board=1 code=0xE3 status=1", "deviceID",
                    h0 + device_id + "get SN NOT Supported:\n[board 01] SN unreadable\n" +
                        device_id + h2 + device_id,
                    0},
       }) {
    SCOPED_TRACE(c.faults);
    TempDir dir;
    const std::string port = rack_port(dir);
    ASSERT_EQ(cli(port, "sn").exit_code, 0);
    testing::write_file(dir.file("rack/faults"), std::string(c.faults) + "\n");
    expect_run(port, Case{std::string("--board all ") + c.words, c.out, c.exit_code});
  }
}

// Each board's run under "all" prints what a run on that board alone prints: no board sees what
// an earlier board's run left behind (the fan count its answer set, the transfer buffer its
// update merged its own image into).
TEST(BoardOption, EveryBoardStartsFromTheSameState) {
  TempDir dir;
  const std::string port = rack_port(dir);
  const std::string images = std::string(KVX_SOURCE_DIR) + "/images/";
  const std::string image = dir.file("df.bin");
  ASSERT_EQ(cli(port, "df_gen -i " + images + "aprom.bin -o " + image + " -v 010406 -f " + images +
                          "adapter.cfg")
                .exit_code,
            0);
  // Board 1 gets the image's three fans; boards 0 and 2 keep their four. Board 2's driver delivers
  // what an answer for three fans needs, too little for its four.
  ASSERT_EQ(cli(port, "-b 1 dflash update " + image).exit_code, 0);
  testing::write_file(dir.file("rack/faults"), "board=2 code=0xF3 short-read=35\n");

  std::string expected;
  for (int board = 0; board < 3; ++board) {
    const ToolResult alone = cli(port, "-b " + std::to_string(board) + " fan get speed");
    ASSERT_EQ(alone.exit_code, board == 2 ? 255 : 0) << alone.out;
    expected += header(board, sn_of(board)) + alone.out.substr(kBanner.size());
  }
  expect_run(port, Case{"--board all fan get speed", expected, 255});
  testing::write_file(dir.file("rack/faults"), "");

  // The image is read once; every board compares its own image with the file's, not with what an
  // earlier board's update made of it, and keeps its own serial number.
  const ToolResult r = cli(port, "--board all dflash update " + image);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string compared = "fw version:\t01.04.05\t\t\t====> 01.04.06\n";
  size_t at = 0;
  for (int board = 0; board < 3; ++board) {
    at = r.out.find(header(board, sn_of(board)), at);
    ASSERT_NE(at, std::string::npos) << board;
    at = r.out.find(compared, at);
    EXPECT_LT(at, r.out.find("=== UPDATE DATA FLASH operation completed ===", at)) << board;
    EXPECT_EQ(stored_sn(dir, board), sn_of(board));
  }
}

// "session check" goes through the same channel: to the chosen board, or to each in turn.
TEST(BoardOption, SessionCheckReachesTheChosenBoard) {
  TempDir dir;
  const std::string port = rack_port(dir);
  ASSERT_EQ(cli(port, "sn").exit_code, 0);
  testing::write_file(dir.file("rack/faults"), "board=1 group=0xbe code=0x10 status=1\n");
  const std::string refused = "session refused: status 0x01 in the open session response\n";
  const ToolResult one = cli(port, "-b 1 session check");
  EXPECT_EQ(one.exit_code, 2);
  EXPECT_NE(one.out.find(refused), std::string::npos);
  EXPECT_EQ(cli(port, "-b 2 session check").exit_code, 0);

  const ToolResult all = cli(port, "--board all session check");
  EXPECT_EQ(all.exit_code, 2);
  const size_t first = all.out.find(header(0, sn_of(0)));
  const size_t second = all.out.find(header(1, sn_of(1)));
  const size_t third = all.out.find(header(2, sn_of(2)));
  ASSERT_LT(first, second);
  ASSERT_LT(second, third);
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(all.out.find(refused, second), all.out.find(refused));
  EXPECT_LT(all.out.find(refused, second), third);
}

// Every option taken before the command word, whichever of them is asked about.
TEST(BoardOption, HelpShowsTheOptions) {
  const std::string lines =
      "kvx_cli.exe [--board N|all] [--json] <cmd> [parameters]\n"
      "  --board N, -b N: send the command to board N (0 to 31) of the controller\n"
      "  --board all, -b all: run the command on every board in turn, each after a line naming "
      "the board\n"
      "  --json: write one JSON document on standard output and nothing else\n";
  for (const char* words : {"help --board", "help -b", "help --json"}) {
    expect_run("", Case{words, lines, 1});
  }
}

}  // namespace
}  // namespace kvx
