// --plan and --skip-current on an in-process virtual rack seen through taps that keep every frame
// the boards received, from every port of the run: a plan sends read commands only, a board that
// already holds the images is not written, and the listing reads the boards side by side.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channel/device_channel.h"
#include "channel/passthrough.h"
#include "channel/sim/sim_port.h"
#include "frontend/upgrade_front_end.h"
#include "protocol/board.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "support/console_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "update/upgrade_operations.h"

namespace kvx {
namespace {

std::vector<uint8_t> built_image(const std::string& name) {
  const char* bin = std::getenv("KVX_BIN_DIR");
  std::ifstream f(std::string(bin ? bin : ".") + "/embedded/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Written {
  uint8_t enclosure;
  uint32_t index;  // the command table row of the frame's group and code
};

/// What every port of a run wrote, and how many listing reads were waiting at once at most.
struct RackLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Written> frames;
  size_t waiting = 0;  // listing reads in their settle delay now
  size_t most_waiting = 0;
  size_t hold_listing = 0;  // hold each listing read until this many wait (at most a few seconds)
};

uint32_t row_of(uint8_t group, uint8_t code) {
  for (uint32_t i = 0; i < kCommandCount; ++i) {
    const CommandDescriptor& d = command_descriptor(i);
    if (d.group == group && d.code == code) return i;
  }
  return kCommandCount;
}

/// The rack through a tap.
class TapPort final : public DriverPort {
 public:
  TapPort(const SimPortOptions& options, RackLog& log) : sim_(options), log_(log) {}

 private:
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    if (request[kExtDirection] == kDirectionWrite) {
      last_ = row_of(request[kExtData + kReqGroup], request[kExtData + kReqCode]);
      const std::lock_guard<std::mutex> hold(log_.mutex);
      log_.frames.push_back({request[kExtEnclosure], last_});
    }
    return sim_.i2c_transaction(request, response, returned);
  }
  uint32_t do_version() override { return sim_.version(); }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return sim_.enclosure_count(controller);
  }
  void do_sleep_ms(uint32_t) override {
    if (last_ != kGetSn) return;
    std::unique_lock<std::mutex> hold(log_.mutex);
    log_.most_waiting = std::max(log_.most_waiting, ++log_.waiting);
    log_.changed.notify_all();
    (void)log_.changed.wait_for(hold, std::chrono::seconds(3),
                                [this] { return log_.most_waiting >= log_.hold_listing; });
    --log_.waiting;
  }
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override {
    return sim_.lock_exchange(enclosure, timeout_ms, error);
  }
  void do_unlock_exchange(uint8_t enclosure) override { sim_.unlock_exchange(enclosure); }

  SimPort sim_;
  RackLog& log_;
  uint32_t last_ = kCommandCount;
};

struct RackRun {
  int exit = -1;
  std::string out;
  std::vector<Written> frames;
  size_t most_listing_reads = 0;  // listing reads in their settle delay at once
  UpgradeOutcome outcome;
};

// What a board keeps: every file of its state but the exchange lock.
std::string board_files(const std::string& rack, int board) {
  std::string all;
  for (const char* name :
       {"board.txt", "dataflash.bin", "loader.bin", "devices.txt", "host_status.txt"}) {
    const std::string path = rack + "/board" + std::to_string(board) + "/" + name;
    all += testing::file_exists(path) ? testing::read_file(path) : "-";
    all += '|';
  }
  return all;
}

std::string listing(const std::vector<std::string>& rows) {
  std::string text = "\nFound " + std::to_string(rows.size()) +
                     " pcs of Stellamar Controllers.\nIndex     Product       SN\n"
                     "-----------------------------------\n";
  for (const std::string& row : rows) text += row;
  return text + "\n\n";
}

/// The rack options: a run with them ends with its table.
UpgradeOptions rack(std::vector<uint32_t> boards, uint32_t at_once, bool plan, bool skip_current) {
  UpgradeOptions o;
  o.rack = true;
  o.boards = std::move(boards);
  o.at_once = at_once;
  o.plan = plan;
  o.skip_current = skip_current;
  return o;
}

class RackPlan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    aprom() = built_image("aprom.bin");
    dataflash() = built_image("dataflash.bin");
  }
  static std::vector<uint8_t>& aprom() {
    static std::vector<uint8_t> v;
    return v;
  }
  static std::vector<uint8_t>& dataflash() {
    static std::vector<uint8_t> v;
    return v;
  }

  void make_rack(uint32_t boards, const std::string& dir = "") {
    options_ = {};
    options_.dir = dir.empty() ? dir_.file("rack") : dir;
    options_.boards = boards;
  }
  RackRun upgrade(const UpgradeOptions& options, size_t hold_listing = 0) {
    RackLog log;
    log.hold_listing = hold_listing;
    options_.timing.fast = true;
    TapPort port(options_, log);
    testing::ConsoleCapture console;
    Board board(&port, console);
    UpgradeRunState state;
    char name[] = "kvx_upgrade";
    char* argv[] = {name, nullptr};
    RackRun run;
    run.exit = upgrade_exit_status(
        state, upgrade_front_end(
                   board, state, 1, argv, {aprom(), dataflash()}, options,
                   [this, &log](Console&) { return std::make_unique<TapPort>(options_, log); }));
    run.out = console.take_out();
    run.frames = log.frames;
    run.most_listing_reads = log.most_waiting;
    if (state.outcome) run.outcome = *state.outcome;
    return run;
  }
  void set(int board, const std::string& assignment) {
    const testing::ToolResult r = testing::run_tool(
        testing::tool_path("kvx_sim"), {"set", options_.dir, std::to_string(board), assignment});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  testing::TempDir dir_;
  SimPortOptions options_;
};

// A board older than the image, one in its loader, one upgraded already, one newer: the plan
// reads device ID, firmware version and serial number (and, to tell "current", the data flash of
// the board that runs the image's version, only that one) and writes nothing.
TEST_F(RackPlan, Plan_SendsReadCommandsOnly_AndTellsEveryAction) {
  make_rack(4);
  ASSERT_EQ(upgrade(rack({2}, 0, false, false)).exit, 0);
  set(1, "mode=loader");
  set(3, "fw=1.47");
  const std::string rows = listing({"00        Falcet 512      KVX0000000001\n",
                                    "get SN NOT Supported:\n01        Falcet 512      \n",
                                    "02        Falcet 512      KVX0000000003\n",
                                    "03        Falcet 512      KVX0000000004\n"});
  const std::string head = "\nBoard  SN             Board firmware  Image firmware  Action\n";
  const std::string older = "00     KVX0000000001  00010405        00010406        upgrade\n";
  const std::string loader =
      "01     -              loader          00010406        upgrade from loader\n";
  const std::string newer = "03     KVX0000000004  00010407        00010406        refuse\n";
  struct Case {
    UpgradeOptions options;
    std::string table;
    std::set<uint8_t> dataflash_read;  // boards whose data flash the plan read
  };
  const Case cases[] = {
      {rack({}, 0, true, false),
       head + older + loader + "02     KVX0000000003  00010406        00010406        upgrade\n" +
           newer + "3 of 4 boards to upgrade, 1 refused\n",
       {}},
      {rack({}, kAllAtOnce, true, true),
       head + older + loader + "02     KVX0000000003  00010406        00010406        current\n" +
           newer + "2 of 4 boards to upgrade, 1 current, 1 refused\n",
       {2}},
      {rack({3, 2}, 1, true, true),
       head + "02     KVX0000000003  00010406        00010406        current\n" + newer +
           "0 of 2 boards to upgrade, 1 current, 1 refused\n",
       {2}},
  };
  const std::set<uint32_t> reads = {kFwVersion, kDeviceId, kGetSn, kGetDataFlash};
  for (const Case& c : cases) {
    std::vector<std::string> before;
    for (int b = 0; b < 4; ++b) before.push_back(board_files(options_.dir, b));
    const RackRun run = upgrade(c.options);
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_EQ(run.out, rows + c.table);
    std::set<uint8_t> dataflash_read;
    for (const Written& w : run.frames) {
      EXPECT_TRUE(reads.count(w.index))
          << "board " << int{w.enclosure} << " got command row " << w.index << "\n"
          << c.table;
      if (w.index == kGetDataFlash) dataflash_read.insert(w.enclosure);
    }
    EXPECT_EQ(dataflash_read, c.dataflash_read) << c.table;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(board_files(options_.dir, b), before[b]) << b;
    EXPECT_TRUE(run.outcome.plan);
  }
}

// A board that cannot be read has no known action: the plan says which, and fails.
TEST_F(RackPlan, Plan_BoardNotRead_IsUnknownAndFails) {
  make_rack(2);
  std::filesystem::create_directories(options_.dir);
  testing::write_file(dir_.file("rack/faults"), "board=1 code=0xB1 no-answer\n");
  const RackRun run = upgrade(rack({}, 0, true, false));
  EXPECT_EQ(run.exit, kUpgradeExitFailed);
  EXPECT_NE(run.out.find("board 01: its device ID could not be read: what an upgrade would do is "
                         "unknown\n\nBoard  SN"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with("01     KVX0000000002  -               00010406        unknown\n"
                        "1 of 2 boards to upgrade, 1 unknown\n"))
      << run.out;
  ASSERT_EQ(run.outcome.boards.size(), 2u);
  EXPECT_EQ(run.outcome.boards[1].action, PlanAction::kUnknown);
}

// A board that holds the images is read and left alone; the others are upgraded as without the
// option, one after another or side by side.
TEST_F(RackPlan, SkipCurrent_LeavesTheCurrentBoardUnwritten) {
  for (const uint32_t at_once : {0u, kAllAtOnce}) {
    testing::TempDir set;
    make_rack(3, set.file("rack"));
    ASSERT_EQ(upgrade(rack({1}, 0, false, false)).exit, 0);
    const std::string current = board_files(options_.dir, 1);
    const RackRun run = upgrade(rack({}, at_once, false, true));
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_EQ(board_files(options_.dir, 1), current);
    for (const Written& w : run.frames) {
      if (w.enclosure == 1) {
        EXPECT_TRUE(w.index == kFwVersion || w.index == kDeviceId || w.index == kGetSn ||
                    w.index == kGetDataFlash)
            << w.index;
      }
    }
    EXPECT_NE(run.out.find("Stellamar Controller SN(KVX0000000002) is current: firmware 00010406 "
                           "and its data flash as the upgrade would leave them, nothing written\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Start to upgrade firmware of Stellamar Controller SN(KVX0000000002)"),
              std::string::npos);
    static const std::regex seconds("  +[0-9]+\\.[0-9]  ");
    const std::string summary = run.out.substr(run.out.find("\nBoard  SN"));
    EXPECT_EQ(
        std::regex_replace(summary, seconds, "  S  "),
        "\nBoard  SN             Firmware before  Firmware after  Data flash  Seconds  Result\n"
        "00     KVX0000000001  00010405         00010406        done  S  upgraded\n"
        "01     KVX0000000002  00010406         -               -  S  current\n"
        "02     KVX0000000003  00010405         00010406        done  S  upgraded\n"
        "2 of 3 boards upgraded, 1 current\n");
    ASSERT_EQ(run.outcome.boards.size(), 3u);
    EXPECT_EQ(run.outcome.boards[1].result, BoardResult::kCurrent);
    EXPECT_EQ(run.outcome.boards[0].action, PlanAction::kUpgrade);
  }
}

// The listing's serial numbers are read side by side with --parallel and in a plan, and printed
// in index order as when read one after another; without either, one after another as before.
TEST_F(RackPlan, Listing_SideBySideWithParallelOrPlan_PrintedInOrder) {
  make_rack(3);
  const std::string rows = listing({"00        Falcet 512      KVX0000000001\n",
                                    "01        Falcet 512      KVX0000000002\n",
                                    "02        Falcet 512      KVX0000000003\n"});
  struct Case {
    UpgradeOptions options;
    size_t at_once;  // listing reads waiting together
  };
  const Case cases[] = {
      {rack({}, 0, true, false), 3},
      {rack({0}, kAllAtOnce, false, false), 3},
      {rack({0}, 0, true, true), 3},
      {rack({0}, 0, false, false), 1},
  };
  for (const Case& c : cases) {
    const RackRun run = upgrade(c.options, c.at_once);
    EXPECT_EQ(run.out.substr(0, rows.size()), rows);
    EXPECT_EQ(run.most_listing_reads, c.at_once);
  }
}

}  // namespace
}  // namespace kvx
