// The built kvx_cli against the virtual board: in-process, and served by kvx_sim over a Unix socket
// and loopback TCP. Standard output is compared byte for byte; exit statuses are checked.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/identity_goldens.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::file_exists;
using testing::identity_goldens;
using testing::IdentityGolden;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;
using testing::write_file;

const std::string kBanner =
    "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n";
const std::string kOpen = "builtin-I2C open 0\n";
const std::string kShortUsage =
    "kvx_cli Commands: <cmd> [parameters], please check user guide for details\n";

std::vector<std::string> split(const std::string& words) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (end > at) out.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

ToolResult cli(const std::string& port, const std::string& words) {
  std::vector<std::pair<std::string, std::string>> env;
  if (port.empty()) {
    env.push_back({"-KVX_PORT", ""});
  } else {
    env.push_back({"KVX_PORT", port});
  }
  return run_tool(tool_path("kvx_cli"), split(words), env);
}

std::string zeros(size_t n) {
  return std::string(n, '\0');
}

void expect_goldens(const std::string& port) {
  for (const IdentityGolden& g : identity_goldens()) {
    const ToolResult r = cli(port, g.words);
    EXPECT_EQ(r.out, kBanner + g.out) << g.words;
    EXPECT_EQ(r.err, "") << g.words;
    EXPECT_EQ(r.exit_code, 0) << g.words;
  }
}

TEST(CliEndToEnd, IdentityCommandsInProcess) {
  TempDir dir;
  expect_goldens("sim:" + dir.file("board") + ",fast");
}

TEST(CliEndToEnd, VerboseTracesEveryFrameAndTransaction) {
  TempDir dir;
  const ToolResult r = cli("sim:" + dir.file("board") + ",fast", "deviceID verbose");
  const std::string zero_line = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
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

/// kvx_sim serving a state directory until the object goes.
class ServedBoard {
 public:
  ServedBoard(const std::string& dir, const std::vector<std::string>& listen) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<std::string> args = {tool_path("kvx_sim"), "serve", dir};
      args.insert(args.end(), listen.begin(), listen.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[512] = {};
    if (std::fgets(line, sizeof line, out) != nullptr) ready_ = line;
    std::fclose(out);
  }
  ~ServedBoard() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  /// The "serving DIR on WHERE" line, or "" when the server did not come up.
  const std::string& ready() const { return ready_; }
  std::string where() const {
    const size_t at = ready_.rfind(" on ");
    return at == std::string::npos ? "" : ready_.substr(at + 4, ready_.size() - at - 5);
  }

 private:
  pid_t pid_ = -1;
  std::string ready_;
};

TEST(CliEndToEnd, IdentityCommandsOverUnixSocket) {
  TempDir dir;
  ServedBoard served(dir.file("board"), {"--unix", dir.file("sock")});
  ASSERT_NE(served.ready(), "");
  expect_goldens("remote:" + dir.file("sock") + ",fast");
}

TEST(CliEndToEnd, IdentityCommandsOverLoopbackTcp) {
  TempDir dir;
  ServedBoard served(dir.file("board"), {"--tcp", "0"});
  ASSERT_NE(served.where(), "");
  const ToolResult r = cli("remote:" + served.where() + ",fast", "sn");
  EXPECT_EQ(r.out, kBanner + kOpen +
                       "=====current required cmd(15) GET SN=====\nSN:KVX0000000001\n"
                       "=== GET SN operation completed ===\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CliEndToEnd, UnreachablePeerFailsTheCommand) {
  TempDir dir;
  const ToolResult r = cli("remote:" + dir.file("nobody") + ",fast", "sn");
  EXPECT_EQ(r.out, kBanner +
                       "kvx_get_version() fail!\nbuiltin-I2C failed ffffffff\n"
                       "=====current required cmd(15) GET SN=====\n"
                       "drv_read_write Failed to perform I2C transaction[W].\n"
                       "[Fail] read write: get_sn line 3041\n"
                       "current required cmd(15) GET SN Failed!\n");
  EXPECT_EQ(r.exit_code, 255);
}

struct FaultCase {
  const char* rule;
  const char* words;
  std::string out;  // after the banner
  int exit_code;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << '"' << c.rule << "\" on " << c.words;
}

class CliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CliFaults, ReportTheFailureAndExitHonestly) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string board = dir.file("board");
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"init", board}).exit_code, 0);
  write_file(board + "/faults", std::string(c.rule) + "\n");
  ToolResult r = cli("sim:" + board + ",fast", c.words);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.exit_code, c.exit_code);

  ServedBoard served(board, {"--unix", dir.file("sock")});
  ASSERT_NE(served.ready(), "");
  r = cli("remote:" + dir.file("sock") + ",fast", c.words);
  EXPECT_EQ(r.out, kBanner + c.out) << "served";
  EXPECT_EQ(r.exit_code, c.exit_code) << "served";
}

const std::string kSnAnnounce = "=====current required cmd(15) GET SN=====\n";
const std::string kSnFailed = "current required cmd(15) GET SN Failed!\n";

INSTANTIATE_TEST_SUITE_P(
    FaultPlan, CliFaults,
    ::testing::Values(
        FaultCase{"code=0xB1 status=1", "deviceID",
                  kOpen + "=====current required cmd(20) DEVICEID=====\nNOT SUPPORT:\n"
                          "current required cmd(20) DEVICEID Failed!\n",
                  255},
        FaultCase{"code=0xB1 status=2", "deviceID",
                  kOpen + "=====current required cmd(20) DEVICEID=====\nERROR:\n"
                          "current required cmd(20) DEVICEID Failed!\n",
                  255},
        FaultCase{"code=0xA6 status=1", "fw ver",
                  kOpen + "=====current required cmd(17) FW_VERSION=====\nNOT SUPPORTED:\n"
                          "=== FW_VERSION operation completed ===\n",
                  2},
        FaultCase{"code=0xE3 status=1", "sn",
                  kOpen + kSnAnnounce +
                      "get SN NOT Supported:\n"
                      "=== GET SN operation completed ===\n",
                  2},
        FaultCase{"code=0xEA status=2", "oem get",
                  kOpen + "=====current required cmd(40) GET OEM DATA=====\nNOT support get_oem\n"
                          "=== GET OEM DATA operation completed ===\n",
                  2},
        FaultCase{"group=0x10 code=0x03 status=5", "deviceMSG",
                  kOpen + "=====current required cmd(30) NET DEV MSG=====\n"
                          "network device msg failed \n"
                          "current required cmd(30) NET DEV MSG Failed!\n",
                  255},
        FaultCase{"code=0xE3 swap-echo", "sn",
                  kOpen + kSnAnnounce + "[Fail] check sum not match: get_sn\n" + kSnFailed, 255},
        FaultCase{"code=0xE7 wrong-echo", "mac",
                  kOpen + "=====current required cmd(4) GET MAC=====\n"
                          "[Fail] check sum not match[e7]: get_mac_address\n"
                          "current required cmd(4) GET MAC Failed!\n",
                  255},
        FaultCase{"fail-write", "sn",
                  kOpen + kSnAnnounce +
                      "drv_read_write Failed to perform I2C transaction[W].\n"
                      "[Fail] read write: get_sn line 3041\n" +
                      kSnFailed,
                  255},
        FaultCase{"refuse=1", "sn",
                  kOpen + kSnAnnounce +
                      "drv_read_write Failed to perform I2C transaction[W].\n"
                      "[Fail] read write: get_sn line 3041\n" +
                      kSnFailed,
                  255},
        FaultCase{"fail-read", "sn",
                  kOpen + kSnAnnounce +
                      "drv_read_write Failed to perform I2C transaction[R].\n"
                      "[Fail] read write: get_sn line 3041\n" +
                      kSnFailed,
                  255},
        FaultCase{"no-answer", "sn",
                  kOpen + kSnAnnounce +
                      "[BUILTIN_I2C] read 0 bytes (expected 64)\n"
                      "[Fail] check sum not match: get_sn\n" +
                      kSnFailed,
                  255},
        FaultCase{"short-read=40", "sn",
                  kOpen + kSnAnnounce +
                      "[BUILTIN_I2C] read 40 bytes (expected 64)\n"
                      "SN:KVX0000000001\n=== GET SN operation completed ===\n",
                  0},
        // Fewer bytes than the serial number needs: the printout is incomplete, so it fails.
        FaultCase{"short-read=12", "sn",
                  kOpen + kSnAnnounce + "[BUILTIN_I2C] read 12 bytes (expected 64)\nSN:KVX0" +
                      zeros(9) + "\n=== GET SN operation completed ===\n",
                  255},
        FaultCase{"short-read=21", "sn",
                  kOpen + kSnAnnounce +
                      "[BUILTIN_I2C] read 21 bytes (expected 64)\n"
                      "SN:KVX0000000001\n=== GET SN operation completed ===\n",
                  0},
        FaultCase{"short-read=20", "sn",
                  kOpen + kSnAnnounce +
                      "[BUILTIN_I2C] read 20 bytes (expected 64)\nSN:KVX000000000" + zeros(1) +
                      "\n=== GET SN operation completed ===\n",
                  255},
        FaultCase{"version=0", "fw ver",
                  "kvx_get_version() fail!\nbuiltin-I2C failed ffffffff\n"
                  "=====current required cmd(17) FW_VERSION=====\nFirmware version:01.45\n"
                  "=== FW_VERSION operation completed ===\n",
                  0}));

TEST(CliEndToEnd, UnsetPortMeansNoDriver) {
  const ToolResult r = cli("", "deviceID");
  EXPECT_EQ(r.out, kBanner +
                       "kvx_get_version() fail!\nbuiltin-I2C failed ffffffff\n"
                       "=====current required cmd(20) DEVICEID=====\n"
                       "drv_read_write Failed to perform I2C transaction[W].\n"
                       "[Fail] read write: get_deviceID line 635\n"
                       "current required cmd(20) DEVICEID Failed!\n");
  EXPECT_EQ(r.exit_code, 255);
}

TEST(CliEndToEnd, MalformedPortTouchesNoBoard) {
  TempDir dir;
  for (const std::string& value : {"sim:" + dir.file("b") + ",fsat", std::string("usb:0"),
                                   "sim:" + dir.file("b") + ",boards=0"}) {
    const ToolResult r = cli(value, "sn");
    EXPECT_EQ(r.out, kBanner) << value;
    EXPECT_NE(r.err.find("KVX_PORT"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << value;
    EXPECT_FALSE(file_exists(dir.file("b"))) << value;
  }
}

TEST(CliEndToEnd, RefusalsSendNothing) {
  TempDir dir;
  const std::string port = "sim:" + dir.file("board") + ",fast";
  struct Case {
    const char* words;
    std::string out;
  };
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
  EXPECT_FALSE(file_exists(dir.file("board")));
}

TEST(CliEndToEnd, UsageForms) {
  ToolResult r = cli("", "");
  EXPECT_EQ(r.out, kBanner + "too few parameters\n" + kShortUsage);
  EXPECT_EQ(r.exit_code, 1);

  r = cli("", "help");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind(
                kBanner + kShortUsage + "kvx_cli Commands: <cmd> [parameters], for example:\n", 0),
            0u);
  const std::string last = "kvx_cli.exe disk get info <CntrID,0,1> <portID,0,1...>\n";
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);

  // "verbose" alone leaves no command word: the usage comes in full.
  const ToolResult v = cli("", "verbose");
  EXPECT_EQ(v.exit_code, 1);
  EXPECT_EQ(v.out, kBanner + "too few parameters\n" + r.out.substr(kBanner.size()));
}

}  // namespace
}  // namespace kvx
