#include "frontend/rack_upgrade.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "platform/console.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "update/upgrade_operations.h"

namespace kvx {
namespace {

TEST(RackProgress, LineNamesBoardSerialNumberStepAndPercent) {
  struct Case {
    uint32_t index;
    std::string sn;
    BoardStep step;
    int percent;
    const char* line;
  };
  const Case cases[] = {
      {0, "KVX0000000001", BoardStep::kWaiting, -1, "board 00  KVX0000000001  waiting"},
      {31, "KVX0000000032", BoardStep::kFirmware, 7,
       "board 31  KVX0000000032  sending firmware       7%"},
      {2, "", BoardStep::kDataflashVerify, 100,
       "board 02                 verifying data flash 100%"},
      // The board's own text neither moves the cursor nor runs past its column.
      {3, "A\x1b[2J\rB0123456789XYZ", BoardStep::kFailed, -1, "board 03  A?[2J?B012345  failed"},
      // C1 controls too, as UTF-8 or as bytes; a letter stays.
      {4, "\xC3\xA9\xC2\x9Bm\t", BoardStep::kFailed, -1, "board 04  \xC3\xA9?m?          failed"},
      {5, "\x9BK\xC2\x9B", BoardStep::kFailed, -1, "board 05  ?K\xC2?           failed"},
  };
  for (const Case& c : cases) {
    BoardUpgradeRecord record;
    record.index = c.index;
    record.serial_number = c.sn;
    EXPECT_EQ(progress_line(record, c.step, c.percent), c.line);
  }
}

std::vector<uint8_t> built_image(const std::string& name) {
  const char* bin = std::getenv("KVX_BIN_DIR");
  std::ifstream f(std::string(bin ? bin : ".") + "/embedded/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Live lines go to an error stream that is a terminal only, and are gone when the run ends; the
// boards' texts never carry them.
TEST(RackProgress, LiveLinesOnATerminalOnly) {
  const std::vector<uint8_t> aprom = built_image("aprom.bin");
  const std::vector<uint8_t> dataflash = built_image("dataflash.bin");
  ASSERT_FALSE(aprom.empty());
  for (const TerminalOverride terminal :
       {TerminalOverride::kTerminal, TerminalOverride::kNotTerminal}) {
    testing::TempDir dir;
    const SimPortOptions options{.dir = dir.path(), .boards = 2, .timing = {.fast = true}};
    RackRun run;
    run.images = {aprom, dataflash};
    run.at_once = 2;
    run.extended = 1;
    run.make_port = [&options](Console&) { return std::make_unique<SimPort>(options); };
    std::vector<BoardUpgradeRecord> records(2);
    records[0].index = 1;
    records[0].serial_number = "KVX0000000002";
    records[1].serial_number = "KVX0000000001";

    testing::ConsoleCapture console;
    console.set_error_terminal(terminal);
    EXPECT_EQ(run_rack_upgrade(console, run, records), 0);
    const std::string out = console.take_out();
    const std::string err = console.take_err();

    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    for (const BoardUpgradeRecord& r : records) EXPECT_EQ(r.result, BoardResult::kUpgraded);
    if (terminal == TerminalOverride::kNotTerminal) {
      EXPECT_EQ(err, "");
      continue;
    }
    // Drawn first for both boards, the order of the run; erased at the end.
    EXPECT_EQ(err.rfind("\x1b[2Kboard 01  KVX0000000002  ", 0), 0u) << err;
    EXPECT_NE(err.find("\n\x1b[2Kboard 00  KVX0000000001  "), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("\n\x1b[2A\x1b[J")) << err;
  }
}

}  // namespace
}  // namespace kvx
