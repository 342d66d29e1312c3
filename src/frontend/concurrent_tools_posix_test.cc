// Several kvx_cli processes at once against one virtual board, in-process and served. A board
// keeps one answer, as a real MCU does, so only the exchange lock keeps each tool's answers its
// own; without it the same runs fail.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>

#include "sim/sim_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::run_tool;
using testing::TempDir;
using testing::tool_path;

// One tool asks for the MAC address with long pauses (so other frames surely land in them) while
// two more loop `sn` and `deviceID` until it is done. It starts only once both loops have run a
// command, so a slow start of the loops on a busy host cannot leave its pauses empty. Returns how
// many commands failed.
int failed_commands(const std::string& port, const std::string& workdir) {
  const std::string script =
      "for word in sn deviceID; do\n"
      "  (while [ ! -e done ]; do KVX_PORT=\"$2,pause=0\" \"$1\" $word >/dev/null || echo F; "
      "touch ready.$word; done) &\n"
      "done\n"
      "while [ ! -e ready.sn ] || [ ! -e ready.deviceID ]; do sleep 0.05; done\n"
      "KVX_PORT=\"$2,pause=5000\" \"$1\" mac get >/dev/null || echo F\n"
      "touch done\n"
      "wait\n";
  const testing::ToolResult r =
      run_tool("/bin/sh", {"-c", script, "sh", tool_path("kvx_cli"), port},
               {{"XDG_RUNTIME_DIR", workdir + "/run"}}, workdir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return static_cast<int>(std::count(r.out.begin(), r.out.end(), 'F'));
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
  TempDir tmp_;
};

TEST_F(ConcurrentTools, InProcess_AllSucceed_OnlyWithTheExchangeLock) {
  EXPECT_EQ(failed_commands("sim:" + dir(), locked()), 0);
  EXPECT_GT(failed_commands("sim:" + dir() + ",no-exchange-lock", unlocked()), 0);
}

TEST_F(ConcurrentTools, Served_AllSucceed_OnlyWithTheExchangeLock) {
  sim::DriverOptions options;
  options.dir = dir();
  sim::SimServer server(options);
  const std::string sock = tmp_.path() + "/sock";
  std::string error;
  ASSERT_TRUE(server.listen_unix(sock, &error)) << error;
  Wakeup stop;
  std::thread thread([&] { EXPECT_TRUE(server.run(stop, &error)) << error; });
  EXPECT_EQ(failed_commands("remote:" + sock, locked()), 0);
  EXPECT_GT(failed_commands("remote:" + sock + ",no-exchange-lock", unlocked()), 0);
  stop.notify();
  thread.join();
}

}  // namespace
}  // namespace kvx
