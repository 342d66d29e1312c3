// Fault campaign: a whole one-board upgrade driven through the virtual board's fault plan. For
// every step of both transfers and every fault kind (and a tool killed at that exchange) the run
// may never claim success for a board it did not upgrade, and a second, clean run must bring the
// board to the new firmware with its identity intact.
// POSIX builds only: the campaign stores the virtual board's files some hundred thousand times,
// which takes Wine's file system far longer than any test may run; nothing in it is per system.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/passthrough.h"
#include "frontend/upgrade_front_end.h"
#include "platform/directory.h"
#include "protocol/frame.h"
#include "sim/board_store.h"
#include "support/board_port.h"
#include "support/console_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

constexpr size_t kExtCode = kExtData + kReqCode;

std::vector<uint8_t> built_image(const std::string& name) {
  const char* bin = std::getenv("KVX_BIN_DIR");
  std::ifstream f(std::string(bin ? bin : ".") + "/embedded/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

/// The virtual board seen through a tap: it notes the code of every frame written, and can
/// play a tool process that dies right after its n-th frame reached the board.
class TapPort final : public testing::BoardPort {
 public:
  TapPort(const std::string& dir, int64_t die_after_writes)
      : BoardPort(dir), die_after_(die_after_writes) {}
  std::vector<uint8_t> codes;

 private:
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    if (die_after_ >= 0 && static_cast<int64_t>(codes.size()) >= die_after_) {
      *returned = 0;
      return -1;  // nothing reaches the board any more
    }
    if (request[kExtDirection] == kDirectionWrite) codes.push_back(request[kExtCode]);
    return BoardPort::do_i2c_transaction(request, response, returned);
  }
  int64_t die_after_;
};

/// A scratch state directory, in memory where the host has a tmpfs: the campaign runs the virtual
/// board's stores several hundred thousand times.
class FastDir {
 public:
  FastDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string error;
    EXPECT_TRUE(make_fresh_directory((base / "kvx-campaign-").string(), &path_, &error)) << error;
  }
  ~FastDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FastDir(const FastDir&) = delete;
  FastDir& operator=(const FastDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Everything the board keeps.
std::string board_files(const std::string& dir) {
  std::string all;
  for (const char* name : {"board.txt", "dataflash.bin", "loader.bin"}) {
    if (testing::file_exists(dir + "/board0/" + name))
      all += testing::read_file(dir + "/board0/" + name);
    all += '|';
  }
  return all;
}

struct UpgradeRun {
  int exit = -1;
  std::string out;
  std::vector<uint8_t> codes;
};

class Campaign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    images_aprom() = built_image("aprom.bin");
    images_dataflash() = built_image("dataflash.bin");
  }
  static std::vector<uint8_t>& images_aprom() {
    static std::vector<uint8_t> v;
    return v;
  }
  static std::vector<uint8_t>& images_dataflash() {
    static std::vector<uint8_t> v;
    return v;
  }

  static UpgradeRun upgrade(const std::string& dir, int64_t die_after_writes = -1) {
    TapPort port(dir, die_after_writes);
    testing::ConsoleCapture console;
    Board board(&port, console);
    UpgradeRunState state;
    char name[] = "kvx_upgrade";
    char* argv[] = {name, nullptr};
    UpgradeRun run;
    run.exit = upgrade_exit_status(
        state, upgrade_front_end(board, state, 1, argv, {images_aprom(), images_dataflash()}));
    run.out = console.take_out();
    run.codes = port.codes;
    return run;
  }

  // The board runs 1.4.6 from a complete application and keeps the identity a clean upgrade
  // gives it.
  static std::string board_problem(const std::string& dir, const sim::Identity& expected) {
    sim::BoardStore store(dir);
    std::string error;
    sim::SetConfig config;
    sim::Board board;
    if (!store.lock(&error) || !store.load_config(&config, &error) ||
        !store.load_board(0, config.chip, &board, &error)) {
      store.unlock();
      return error;
    }
    store.unlock();
    if (board.info.mode != sim::McuMode::kApplication) return "left in the loader";
    if (!board.loader.aprom_valid) return "no complete application";
    if (board.info.fw_major != 1 || board.info.fw_digits[0] != 4 || board.info.fw_digits[1] != 6) {
      return "firmware is not 1.46";
    }
    if (!(sim::read_identity(board.image, config.chip) == expected)) return "identity changed";
    return "";
  }
};

TEST_F(Campaign, EveryStepEveryFault_NoFalseSuccessAndASecondRunRecovers) {
  ASSERT_EQ(images_aprom().size(), 10804u);
  ASSERT_EQ(images_dataflash().size(), 4096u);

  // A clean run: the exchanges of the whole upgrade and the identity it leaves.
  FastDir reference;
  const UpgradeRun clean = upgrade(reference.path());
  ASSERT_EQ(clean.exit, 0) << clean.out;
  sim::Identity expected;
  {
    sim::BoardStore store(reference.path());
    std::string error;
    sim::Board board;
    ASSERT_TRUE(store.lock(&error));
    ASSERT_TRUE(store.load_board(0, sim::Chip::kM054, &board, &error)) << error;
    store.unlock();
    expected = sim::read_identity(board.image, sim::Chip::kM054);
  }
  ASSERT_EQ(board_problem(reference.path(), expected), "");

  // Steps: every exchange of the run, except that a series of the same command (the chunks, the
  // pieces) is taken at its first and its last exchange, each with a path of its own.
  struct Step {
    uint8_t code;
    uint32_t nth;
    size_t write;  // position of its frame among all frames written
  };
  std::vector<Step> steps;
  std::map<uint8_t, uint32_t> seen;
  const std::vector<uint8_t>& codes = clean.codes;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint32_t nth = ++seen[codes[i]];
    const bool first = i == 0 || codes[i - 1] != codes[i];
    const bool last = i + 1 == codes.size() || codes[i + 1] != codes[i];
    if (first || last) steps.push_back({codes[i], nth, i + 1});
  }
  ASSERT_EQ(seen[0x00], 250u);  // 181 firmware chunks, 69 data flash chunks
  ASSERT_EQ(seen[0xC4], 148u);  // 74 pieces read, 74 read back

  const char* const kinds[] = {"no-answer", "fail-write",   "fail-read", "swap-echo",
                               "status=2",  "short-read=8", "killed"};
  // Frames sent write-only: the tool reads no answer, so only a write that fails (or a frame the
  // board never takes) can touch them.
  const auto write_only = [](uint8_t code) { return code == 0xAC || code == 0xAB || code == 0xAD; };
  // Answers the run does not depend on: the driver probe (a first FW_VERSION that fails makes
  // the run address the one board directly), the listing's serial number, the flash mode.
  const auto informative = [](const Step& step) {
    return (step.code == 0xA6 && step.nth == 1) || step.code == 0xE3 || step.code == 0xCA;
  };
  // A short answer that still holds all the run looks at: the echo and status word of the
  // announcements, the firmware's last chunk (4 bytes, echoed within the 8 read); or a version of
  // zero, which only lets the upgrade go ahead.
  const auto short_but_whole = [](const Step& step) {
    return step.code == 0xA0 || step.code == 0xC3 || (step.code == 0xA6 && step.nth == 2) ||
           (step.code == 0x00 && step.nth == 181);
  };
  std::set<std::string> recovered;  // board states a second run was shown to recover from

  int runs = 0;
  for (const Step& step : steps) {
    for (const std::string kind : kinds) {
      const bool answer_kind = kind != "no-answer" && kind != "fail-write" && kind != "killed";
      if (write_only(step.code) && answer_kind) continue;  // nothing is read
      SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << int{step.code} << std::dec
                                        << " #" << step.nth << " " << kind);
      FastDir dir;
      UpgradeRun faulty;
      if (kind == "killed") {
        faulty = upgrade(dir.path(), static_cast<int64_t>(step.write));
      } else {
        char rule[96];
        std::snprintf(rule, sizeof rule, "group=0x00 code=0x%02X nth=%u %s\n", step.code, step.nth,
                      kind.c_str());
        testing::write_file(dir.file("faults"), std::string(rule));
        faulty = upgrade(dir.path());
      }
      ++runs;
      const std::string after = board_problem(dir.path(), expected);
      if (kind != "killed") {
        // Never a success claimed for a board that is not upgraded.
        if (faulty.exit == 0) {
          EXPECT_EQ(after, "") << faulty.out;
        }
        // A swapped echo whose two bytes are equal is no change at all: chunks of the data flash
        // image (zero-filled stretches, the last chunk) give such checksums.
        const bool equal_echo_bytes = kind == "swap-echo" && step.code == 0x00 && step.nth > 181;
        const bool may_pass = informative(step) ||
                              (write_only(step.code) && kind != "fail-write") ||
                              (kind == "short-read=8" && short_but_whole(step)) || equal_echo_bytes;
        if (!may_pass) {
          EXPECT_NE(faulty.exit, 0) << faulty.out;
        }
      }
      if (faulty.exit == 0 && after.empty()) continue;
      // The virtual board is deterministic: one second run per board state it was left in.
      if (!recovered.insert(board_files(dir.path())).second) continue;
      testing::write_file(dir.file("faults"), std::string());
      const UpgradeRun second = upgrade(dir.path());
      ++runs;
      EXPECT_EQ(second.exit, 0) << second.out;
      EXPECT_EQ(board_problem(dir.path(), expected), "");
    }
  }
  EXPECT_GT(runs, 100);
}

// Side by side, a fault on one board of three: the others are upgraded, the faulty one is
// reported failed, and the same run again, without the fault, brings it to the new firmware with
// its serial number.
TEST(RackCampaign, FaultsOnOneBoardOfThree_OthersUpgradedAndARerunRecoversIt) {
  const char* const faults[] = {
      "board=1 code=0xA0 fail-write\n",            // the firmware's announcement
      "board=1 code=0x00 nth=90 no-answer\n",      // a firmware chunk
      "board=1 code=0x00 nth=200 fail-write\n",    // a data flash chunk
      "board=1 code=0xC4 nth=100 short-read=8\n",  // the data flash read back
  };
  const auto board_state = [](const std::string& dir, int board) {
    return testing::run_tool(testing::tool_path("kvx_sim"), {"show", dir, std::to_string(board)})
        .out;
  };
  const auto upgraded = [&](const std::string& dir, int board) {
    const std::string state = board_state(dir, board);
    return state.find("mode=application\n") != std::string::npos &&
           state.find("fw=1.460000   # version 01.46\n") != std::string::npos &&
           state.find("sn=KVX000000000" + std::to_string(board + 1) + "\n") != std::string::npos;
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    FastDir dir;
    testing::write_file(dir.file("faults"), std::string(fault));
    const auto run = [&] {
      return testing::run_tool(testing::tool_path("kvx_upgrade"), {"--parallel"},
                               {{"KVX_PORT", "sim:" + dir.path() + ",boards=3,fast"}});
    };
    const testing::ToolResult faulty = run();
    EXPECT_EQ(faulty.exit_code, 255) << faulty.out;
    const size_t summary = faulty.out.find("\nBoard  SN");
    ASSERT_NE(summary, std::string::npos) << faulty.out;
    const std::string rows = faulty.out.substr(summary);
    for (const char* row :
         {"\n00     KVX0000000001 ", "\n01     KVX0000000002 ", "\n02     KVX0000000003 "}) {
      const size_t at = rows.find(row);
      ASSERT_NE(at, std::string::npos) << rows;
      const std::string line = rows.substr(at + 1, rows.find('\n', at + 1) - at - 1);
      const bool faulty_board = row[2] == '1';
      EXPECT_EQ(line.ends_with("  upgraded"), !faulty_board) << line;
    }
    EXPECT_NE(rows.find("2 of 3 boards upgraded\n"), std::string::npos) << rows;
    EXPECT_TRUE(upgraded(dir.path(), 0));
    EXPECT_TRUE(upgraded(dir.path(), 2));

    testing::write_file(dir.file("faults"), std::string());
    const testing::ToolResult again = run();
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_TRUE(upgraded(dir.path(), 1)) << board_state(dir.path(), 1);
  }
}

}  // namespace
}  // namespace kvx
