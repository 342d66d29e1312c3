// The built kvx_cli over the remote port against a virtual board served from this process over
// loopback TCP, the transport every system has: the identity commands print the same bytes as
// through any other port.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/identity_goldens.h"
#include "platform/socket.h"
#include "sim/sim_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;

const std::string kBanner =
    "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n";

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

TEST(RemoteEndToEnd, IdentityCommandsOverLoopbackTcp_MatchTheGoldens) {
  TempDir dir;
  sim::DriverOptions options;
  options.dir = dir.file("board");
  sim::SimServer server(options);
  std::string error;
  ASSERT_TRUE(server.listen_tcp(0, &error)) << error;
  Wakeup stop;
  ASSERT_TRUE(stop.ok());
  std::thread serving([&] { EXPECT_TRUE(server.run(stop, &error)) << error; });
  struct Stopper {
    Wakeup& stop;
    std::thread& thread;
    ~Stopper() {
      stop.notify();
      thread.join();
    }
  } stopper{stop, serving};

  const std::string port = "remote:127.0.0.1:" + std::to_string(server.port()) + ",fast";
  for (const testing::IdentityGolden& g : testing::identity_goldens()) {
    const ToolResult r = run_tool(tool_path("kvx_cli"), split(g.words), {{"KVX_PORT", port}});
    EXPECT_EQ(r.out, kBanner + g.out) << g.words;
    EXPECT_EQ(r.err, "") << g.words;
    EXPECT_EQ(r.exit_code, 0) << g.words;
  }
}

}  // namespace
}  // namespace kvx
