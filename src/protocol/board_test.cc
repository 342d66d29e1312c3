// Board contexts: two boards of one virtual rack worked from one thread, each keeping its own
// conversation.

#include "protocol/board.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "platform/bytes.h"
#include "protocol/identity_ops.h"
#include "protocol/transaction.h"
#include "session/rakp.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

class TwoBoards : public ::testing::Test {
 protected:
  TwoBoards() {
    // Each board context reaches its own board of the rack through the one port.
    for (uint32_t i = 0; i < 2; ++i) {
      Board& b = i == 0 ? first : second;
      uint32_t extended = 0;
      EXPECT_EQ(probe_driver_version(b, kBuiltinI2cDevice, &extended), 0);
      internal_set_enclosureID(b, kBuiltinI2cDevice, i);
    }
  }

  static std::string sn_of(const ReportState& report) {
    if (!report.result) return "no record";
    const auto* r = std::get_if<SerialNumberRecord>(&*report.result);
    if (r == nullptr) return "another record";
    return std::string(r->serial_number.begin(), r->serial_number.end());
  }

  testing::TempDir dir;
  SimPort port{SimPortOptions{.dir = dir.path(), .boards = 2, .timing = {.fast = true}}};
  testing::ConsoleCapture console;
  Board first{&port, console};
  Board second{&port, console};
};

TEST_F(TwoBoards, InterleavedExchangeByExchange_EachGetsItsOwnAnswers) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (Board* b : {&first, &second}) {
      CommandExchange x;
      ASSERT_EQ(command_transaction(*b, kGetSn, {}, x), TransactionResult::kDone);
      const std::string sn(x.response.begin() + kRspPayload, x.response.begin() + kRspPayload + 13);
      EXPECT_EQ(sn, b == &first ? "KVX0000000001" : "KVX0000000002");
    }
  }
  // Whole operations too: each board keeps the record its own command reported.
  EXPECT_EQ(get_sn(first, kGetSn, nullptr, 0), 0);
  EXPECT_EQ(get_sn(second, kGetSn, nullptr, 0), 0);
  EXPECT_EQ(sn_of(take_report(first)), "KVX0000000001");
  EXPECT_EQ(sn_of(take_report(second)), "KVX0000000002");
  EXPECT_EQ(console.take_out(), "SN:KVX0000000001\nSN:KVX0000000002\n");
}

TEST_F(TwoBoards, SessionHeldOnOneBoard_WhileTheOtherIsQueried) {
  ASSERT_EQ(open_auth_session(first, first.session(), 3, 0), 0) << console.take_out();
  EXPECT_EQ(first.session().state, kEstablished);

  EXPECT_EQ(get_sn(second, kGetSn, nullptr, 0), 0);
  EXPECT_EQ(sn_of(take_report(second)), "KVX0000000002");
  EXPECT_EQ(second.session().state, kSessionIdle) << "the other board has no session";

  // A second session beside the first, then both closed: each board kept its own.
  ASSERT_EQ(open_auth_session(second, second.session(), 3, 0), 0) << console.take_out();
  EXPECT_NE(crypto_hook(first.session()), nullptr);
  EXPECT_EQ(close_auth_session(first, first.session()), 0);
  EXPECT_EQ(crypto_hook(first.session()), nullptr);
  EXPECT_NE(crypto_hook(second.session()), nullptr);
  EXPECT_EQ(close_auth_session(second, second.session()), 0);
  EXPECT_EQ(first.session().state, kSessionIdle);
  EXPECT_EQ(second.session().state, kSessionIdle);
}

// Each board's texts go to its own console, the port's too when boards share it: the virtual
// board's complaint about the damaged board reaches only the board that asked.
TEST(BoardConsoles, EachBoardSpeaksOnItsOwn_ThroughASharedPort) {
  testing::TempDir dir;
  const SimPortOptions options{.dir = dir.path(), .boards = 2, .timing = {.fast = true}};
  {
    SimPort maker(options);
    ASSERT_EQ(maker.enclosure_count(0), 2u);
  }
  testing::write_file(dir.file("board1/board.txt"), "garbage");
  SimPort port(options);
  testing::ConsoleCapture first_console;
  testing::ConsoleCapture second_console;
  Board first(&port, first_console);
  Board second(&port, second_console);
  for (uint32_t i = 0; i < 2; ++i) {
    Board& b = i == 0 ? first : second;
    uint32_t extended = 0;
    ASSERT_EQ(probe_driver_version(b, kBuiltinI2cDevice, &extended), 0);
    internal_set_enclosureID(b, kBuiltinI2cDevice, i);
  }
  EXPECT_NE(get_sn(second, kGetSn, nullptr, 0), 0);
  EXPECT_EQ(get_sn(first, kGetSn, nullptr, 0), 0);
  EXPECT_EQ(first_console.take_out(), "SN:KVX0000000001\n");
  EXPECT_EQ(first_console.take_err(), "");
  const std::string err = second_console.take_err();
  EXPECT_NE(err.find("kvx_sim: " + dir.file("board1/board.txt") + ": line 1: expected key=value"),
            std::string::npos)
      << err;
  EXPECT_NE(second_console.take_out(), "");  // the failed exchange says so
}

}  // namespace
}  // namespace kvx
