// kvx_cli against the virtual board served by kvx_sim over a Unix socket and loopback TCP.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "platform/socket.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using namespace cli_goldens;
using testing::TempDir;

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
  EXPECT_EQ(r.err, "cannot reach the remote peer: " + dir.file("nobody") +
                       ": No such file or directory\n");
  EXPECT_EQ(r.exit_code, 255);
}

// A second server on a live server's socket is refused; the first keeps its clients and its
// socket file.
TEST(CliEndToEnd, SecondServerOnALiveSocket_IsRefused) {
  TempDir dir;
  ServedBoard served(dir.file("board"), {"--unix", dir.file("sock")});
  ASSERT_NE(served.ready(), "");
  const ToolResult second =
      run_tool(tool_path("kvx_sim"), {"serve", dir.file("other"), "--unix", dir.file("sock")});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "kvx_sim: " + dir.file("sock") + ": a server is already listening there\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(cli("remote:" + dir.file("sock") + ",fast", "sn").exit_code, 0);
  EXPECT_TRUE(testing::file_exists(dir.file("sock")));
}

// An IPv6 address in brackets is a host: the server listens on 127.0.0.1 only, so ::1 refuses
// the connection, and the IPv4 address written as IPv6 reaches it.
TEST(CliEndToEnd, BracketedIpv6Address_IsAHost) {
  TempDir dir;
  ServedBoard served(dir.file("board"), {"--tcp", "0"});
  const std::string where = served.where();
  ASSERT_NE(where, "");
  const std::string port = where.substr(where.rfind(':'));  // ":PORT"
  const ToolResult refused = cli("remote:[::1]" + port + ",fast", "sn");
  EXPECT_EQ(refused.err, "cannot reach the remote peer: [::1]" + port + ": Connection refused\n");
  EXPECT_EQ(refused.exit_code, 255);
  const ToolResult reached = cli("remote:[::ffff:127.0.0.1]" + port + ",fast", "sn");
  EXPECT_EQ(reached.out, cli("remote:" + where + ",fast", "sn").out);
  EXPECT_EQ(reached.exit_code, 0);
}

// A client that keeps the only place by trickling bytes is dropped once its request has taken
// --request-timeout; the tool then gets the place.
TEST(CliEndToEnd, TricklingClient_LosesItsPlace) {
  TempDir dir;
  ServedBoard served(dir.file("board"),
                     {"--unix", dir.file("sock"), "--max-clients", "1", "--request-timeout", "1"});
  ASSERT_NE(served.ready(), "");
  StreamSocket trickler;
  std::string error;
  ASSERT_TRUE(connect_unix(dir.file("sock"), &trickler, &error)) << error;
  bool closed = false;
  // One byte short of a transaction request at most: the server never answers, it can only close.
  for (int i = 0; i < 262 && !closed; ++i) {
    const uint8_t byte = i == 0 ? 'T' : 0;
    PollEntry entry{trickler.fd(), true, false};
    closed = !trickler.write_all(std::span(&byte, 1)) ||
             (wait_ready(std::span(&entry, 1), 100) && entry.readable);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(cli("remote:" + dir.file("sock") + ",fast", "sn").exit_code, 0);
}

// The fault plan's cases again, with the board served by kvx_sim over a Unix socket.
class ServedCliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ServedCliFaults, ReportTheFailureAndExitHonestly) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string board = dir.file("board");
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"init", board}).exit_code, 0);
  testing::write_file(board + "/faults", std::string(c.rule) + "\n");
  ServedBoard served(board, {"--unix", dir.file("sock")});
  ASSERT_NE(served.ready(), "");
  const ToolResult r = cli("remote:" + dir.file("sock") + ",fast", c.words);
  EXPECT_EQ(r.out, kBanner + c.out) << "served";
  EXPECT_EQ(r.exit_code, c.exit_code) << "served";
}

INSTANTIATE_TEST_SUITE_P(FaultPlan, ServedCliFaults, ::testing::ValuesIn(fault_cases()));

}  // namespace
}  // namespace kvx
