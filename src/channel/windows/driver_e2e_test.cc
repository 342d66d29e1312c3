// The command tool with KVX_PORT unset, run in this process against a fake controller driver
// that answers from a virtual board: its output must be the same as through the sim port.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/windows/fake_driver_test.h"
#include "frontend/cli_entry.h"
#include "platform/settings.h"
#include "sim/virtual_driver.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

struct CliRun {
  int exit = -1;
  std::string out;
};

CliRun run_cli(const std::vector<std::string>& words) {
  std::vector<std::string> args = {"kvx_cli"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::ConsoleCapture console;
  CliRun run;
  run.exit = cli_main(console, static_cast<int>(args.size()), argv.data());
  run.out = console.take_out();
  return run;
}

TEST(DriverEndToEnd, IdentityCommands_SameBytesAsTheSimPort) {
  testing::TempDir dir;
  const std::vector<std::vector<std::string>> commands = {{"sn"}, {"deviceID"}, {"fw", "ver"}};
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0]);
    ASSERT_EQ(_putenv_s(kPortSetting, ("sim:" + dir.path() + ",fast").c_str()), 0);
    const CliRun through_sim = run_cli(words);
    EXPECT_EQ(through_sim.exit, 0) << through_sim.out;

    ASSERT_EQ(_putenv_s(kPortSetting, ""), 0);  // unset: the controller driver
    testing::FakeDriver& fake = testing::install_fake_driver();
    fake.links["\\\\.\\Scsi2:"] = {};
    sim::DriverOptions options;
    options.dir = dir.path();
    sim::VirtualDriver board(options);
    fake.board = &board;
    const CliRun through_driver = run_cli(words);
    EXPECT_EQ(through_driver.exit, through_sim.exit);
    EXPECT_EQ(through_driver.out, through_sim.out);
    // One exchange: its default settle delay, taken through the port's clock.
    EXPECT_EQ(fake.pauses, std::vector<uint32_t>{kDefaultSettleDelayMs});
    EXPECT_EQ(fake.ioctls(driver::kPassThrough).size(), 2u);
    testing::remove_fake_driver();
  }
}

}  // namespace
}  // namespace kvx
