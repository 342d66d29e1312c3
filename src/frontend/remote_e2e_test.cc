// The built kvx_cli over the remote port against a virtual board served from this process over
// loopback TCP, the transport every system has: the identity commands print the same bytes as
// through any other port.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "platform/socket.h"
#include "sim/sim_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::TempDir;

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
  cli_goldens::expect_goldens(port);
}

}  // namespace
}  // namespace kvx
