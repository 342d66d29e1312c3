// Several kvx_cli processes at once against one virtual board, in-process and served. A board
// keeps one answer, as a real MCU does, so only the exchange lock keeps each tool's answers its
// own; without it the same runs fail. However a tool reaches the board (the address spelled
// another way, another port, in-process or through the server) it takes the same lock.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_server.h"
#include "support/loopback.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::loopback_alias;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;

// Tools loop `sn` and `deviceID` through the `loops` ports, one port each, while through each of
// the `slow` ports in turn one more asks for the MAC address with long pauses (so other frames
// surely land in them). The slow ones start only once every loop has run a command, so a slow
// start of the loops on a busy host cannot leave their pauses empty. Returns how many commands
// failed.
int failed_commands(const std::vector<std::string>& loops, const std::vector<std::string>& slow,
                    const std::string& workdir) {
  // Ports travel as arguments of their own (a path may hold blanks): the first `slow` ones are
  // the slow ports, the others loop.
  const std::string script =
      "cli=$1; slow=$2; shift 2\n"
      "i=0; n=0\n"
      "for port in \"$@\"; do\n"
      "  n=$((n + 1)); [ $n -le $slow ] && continue\n"
      "  i=$((i + 1)); word=sn; [ $((i % 2)) = 0 ] && word=deviceID\n"
      "  (while [ ! -e done ]; do KVX_PORT=\"$port,pause=0\" \"$cli\" $word >/dev/null || echo F; "
      "touch ready.$i; done) &\n"
      "done\n"
      "while [ $i -gt 0 ]; do\n"
      "  while [ ! -e ready.$i ]; do sleep 0.05; done; i=$((i - 1))\n"
      "done\n"
      "n=0\n"
      "for port in \"$@\"; do\n"
      "  n=$((n + 1)); [ $n -gt $slow ] && break\n"
      "  KVX_PORT=\"$port,pause=5000\" \"$cli\" mac get >/dev/null || echo F\n"
      "done\n"
      "touch done\n"
      "wait\n";
  std::vector<std::string> args = {"-c", script, "sh", tool_path("kvx_cli"),
                                   std::to_string(slow.size())};
  args.insert(args.end(), slow.begin(), slow.end());
  args.insert(args.end(), loops.begin(), loops.end());
  const testing::ToolResult r =
      run_tool("/bin/sh", args, {{"XDG_RUNTIME_DIR", workdir + "/run"}}, workdir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return static_cast<int>(std::count(r.out.begin(), r.out.end(), 'F'));
}

// The board set served from this process for the length of a test.
class Served {
 public:
  // `hold`: whether the server takes the board's lock between a connection's write and read.
  Served(const std::string& dir, bool hold) : server_(options(dir), limits(hold)) {}
  ~Served() {
    stop_.notify();
    if (thread_.joinable()) thread_.join();
  }
  bool listen_unix(const std::string& path) { return start(server_.listen_unix(path, &error_)); }
  bool listen_tcp() { return start(server_.listen_tcp(0, &error_)); }
  uint16_t port() const { return server_.port(); }
  std::string tcp(const std::string& host) const {
    return "remote:" + host + ":" + std::to_string(server_.port());
  }

 private:
  static sim::DriverOptions options(const std::string& dir) {
    sim::DriverOptions o;
    o.dir = dir;
    return o;
  }
  static sim::ServeLimits limits(bool hold) {
    sim::ServeLimits l;
    l.exchange_hold = hold;
    return l;
  }
  bool start(bool listening) {
    EXPECT_TRUE(listening) << error_;
    if (listening) thread_ = std::thread([this] { EXPECT_TRUE(server_.run(stop_, &run_error_)); });
    return listening;
  }

  sim::SimServer server_;
  Wakeup stop_;
  std::thread thread_;
  std::string error_;
  std::string run_error_;
};

std::vector<std::string> without_lock(std::vector<std::string> ports) {
  for (std::string& port : ports) port += ",no-exchange-lock";
  return ports;
}

class ConcurrentTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"/locked", "/locked/run", "/unlocked", "/unlocked/run"}) {
      ASSERT_EQ(mkdir((tmp_.path() + sub).c_str(), 0700), 0);
    }
  }
  std::string locked() const { return tmp_.path() + "/locked"; }
  std::string unlocked() const { return tmp_.path() + "/unlocked"; }
  std::string dir() const { return tmp_.path() + "/set"; }
  std::string sock() const { return tmp_.path() + "/sock"; }
  TempDir tmp_;
};

TEST_F(ConcurrentTools, InProcess_AllSucceed_OnlyWithTheExchangeLock) {
  const std::vector<std::string> ports = {"sim:" + dir(), "sim:" + dir()};
  EXPECT_EQ(failed_commands(ports, {ports[0]}, locked()), 0);
  EXPECT_GT(failed_commands(without_lock(ports), without_lock({ports[0]}), unlocked()), 0);
}

// The tools' own lock (the server's hold is off here) is one per socket file, however its path is
// spelled: doubled slashes, relative to the tool's directory, through a link.
TEST_F(ConcurrentTools, UnixSocketSpelledManyWays_AllSucceed_OnlyWithTheExchangeLock) {
  Served served(dir(), false);
  ASSERT_TRUE(served.listen_unix(sock()));
  ASSERT_EQ(symlink(sock().c_str(), (tmp_.path() + "/link").c_str()), 0);
  const std::vector<std::string> loops = {"remote:" + sock(), "remote:" + tmp_.path() + "//sock",
                                          "remote:" + tmp_.path() + "/link"};
  const std::vector<std::string> slow = {"remote:../sock"};  // from the tools' directories
  EXPECT_EQ(failed_commands(loops, slow, locked()), 0);
  EXPECT_GT(failed_commands(without_lock(loops), without_lock(slow), unlocked()), 0);
}

// ... and one per TCP peer, by name or number.
TEST_F(ConcurrentTools, TcpPeerByNameAndNumber_AllSucceed) {
  Served served(dir(), false);
  ASSERT_TRUE(served.listen_tcp());
  const std::string alias = loopback_alias(served.port());
  EXPECT_EQ(
      failed_commands({served.tcp("127.0.0.1"), served.tcp(alias)}, {served.tcp(alias)}, locked()),
      0);
}

// In-process tools and tools served from the same state directory: the server holds the board
// for a connection with the lock in-process tools take, and waits for theirs.
TEST_F(ConcurrentTools, InProcessAndServed_AllSucceed_OnlyWithTheServersHold) {
  const std::vector<std::string> ports = {"sim:" + dir(), "remote:" + sock()};
  {
    Served served(dir(), true);
    ASSERT_TRUE(served.listen_unix(sock()));
    EXPECT_EQ(failed_commands(ports, ports, locked()), 0);
  }
  Served served(dir(), false);
  ASSERT_TRUE(served.listen_unix(sock()));
  EXPECT_GT(failed_commands(ports, ports, unlocked()), 0);
}

}  // namespace
}  // namespace kvx
