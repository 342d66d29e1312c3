/*
 * Tests the virtual driver's handling of raw request buffers. Extended requests are routed by
 * enclosure, legacy ones reach board zero, writes return no data, and reads return the board's
 * pending answer. Board state lives under a directory, so separate driver instances share each
 * board's answer and exchange lock. Every test builds drivers from the fixture's options(), which
 * point into a fresh temporary directory. A set directory missing its set file, or holding a
 * non-regular state file, must make the driver fail rather than start over or block.
 */
#include "sim/virtual_driver.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

// Direction byte of a write request, as the requests below use it.
constexpr uint8_t kW = 0x4C;
// Direction byte of a read request.
constexpr uint8_t kR = 0x4D;

// Each test gets its own TempDir, so board answers and locks never carry over from one test to the
// next.
class DriverModel : public ::testing::Test {
 protected:
  // Defaults to two boards in the extended layout; tests pass legacy_only to make the driver
  // ignore extended requests.
  DriverOptions options(uint32_t boards = 2, bool legacy_only = false) {
    DriverOptions o;
    // Tests that build state paths by hand rebuild them from options().dir, so this subdirectory
    // must stay the single place that names the set.
    o.dir = dir_.path() + "/board-set";
    o.set.boards = boards;
    o.legacy_only = legacy_only;
    return o;
  }
  kvx::testing::TempDir dir_;
};

// GET SN answers carry the board's own serial number, so they show where a frame went.
std::vector<uint8_t> sn_answer(const char* sn) {
  // An 8-byte header echoing GET SN followed by the 13-character serial, 21 bytes in all, which is
  // why the tests compare head(..., 21).
  return cat({unhex("00e3 0000 00000000"), text(sn, 13)});
}

// One driver serves both boards, and enclosure 0 and 1 each answer with their own serial.
TEST_F(DriverModel, ExtendedLayout_RoutesByEnclosure_ByteForByte) {
  VirtualDriver driver(options(2));
  const Frame get_sn = command(cmd::kGetSn);
  for (uint8_t board : {0, 1}) {
    Exchange e = exchange(driver, board, get_sn);
    EXPECT_EQ(e.write_rc, 0);
    EXPECT_EQ(e.read_rc, 0);
    // A read with the default length delivers a whole 64-byte frame.
    EXPECT_EQ(e.returned, 64u);
    EXPECT_EQ(head(e.response, 21), sn_answer(board == 0 ? "KVX0000000001" : "KVX0000000002"));
    EXPECT_TRUE(zero_from(e.response, 21));  // rest of the frame and the buffer past 64
  }
}

// The output buffer starts as 0xEE and returned starts as 99, so the test can see the write
// overwrite both with zeros.
TEST_F(DriverModel, Write_DeliversNoData_AndClearsTheResponse) {
  VirtualDriver driver(options());
  const Frame f = command(cmd::kFwVersion);
  Buffer out;
  out.fill(0xEE);
  uint32_t returned = 99;
  EXPECT_EQ(driver.transaction(extended(0, kW, &f), out, &returned), 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(zero_from(out, 0));
}

// A legacy request carries no enclosure byte; with two boards it still reaches board 0, whose
// serial ends in 1.
TEST_F(DriverModel, LegacyLayout_ReachesBoardZero) {
  VirtualDriver driver(options(2));
  const Frame f = command(cmd::kGetSn);
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(driver.transaction(legacy(kW, &f), out, &returned), 0);
  ASSERT_EQ(driver.transaction(legacy(kR, nullptr), out, &returned), 0);
  EXPECT_EQ(returned, 64u);
  EXPECT_EQ(head(out, 21), sn_answer("KVX0000000001"));
}

TEST_F(DriverModel, ShortWrite_IsZeroFilledToAFrame) {
  // The tool may hand over fewer than 64 bytes; the MCU sums a zero-filled frame.
  VirtualDriver driver(options());
  // The request is built by hand with a length of 5; byte 8 is set only to prove that bytes past
  // the length are ignored.
  Buffer request = legacy(kW, nullptr, 5);
  request[3] = 0x00;
  request[4] = 0xE4;  // UPDATE_BOOT_FLAG
  request[7] = 0x07;  // flag
  request[8] = 0x99;  // past the length: must not count
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(driver.transaction(request, out, &returned), 0);
  ASSERT_EQ(driver.transaction(legacy(kR, nullptr), out, &returned), 0);
  // This is the expected answer header when only the first five request bytes count toward the
  // frame.
  EXPECT_EQ(head(out, 8), unhex("00eb 0000 00000000"));
}

// Each bad request must return nonzero and reset returned from its preset 99 to 0.
TEST_F(DriverModel, BadRequests_Fail) {
  VirtualDriver driver(options(2));
  const Frame f = command(cmd::kGetSn);
  struct Case {
    const char* what;
    Buffer request;
  };
  // Byte 0 of an extended request selects the controller; only controller 0 has enclosures (see
  // VersionAndCount).
  Buffer other_controller = extended(0, kW, &f);
  other_controller[0] = 1;
  // With two boards, enclosures 2 and 7 have none; 0x4E and 0x00 match neither direction; a length
  // of 249 exceeds the buffer.
  const Case cases[] = {
      {"enclosure without a board (write)", extended(2, kW, &f)},
      {"enclosure without a board (read)", extended(7, kR, nullptr)},
      {"unknown direction, extended", extended(0, 0x4E, &f)},
      {"unknown direction, legacy", legacy(0x00, &f)},
      {"zero length", extended(0, kW, &f, 0)},
      {"length past what the buffer holds", extended(0, kW, &f, 249)},
      {"another controller", other_controller},
  };
  for (const Case& c : cases) {
    Buffer out;
    out.fill(0xEE);
    uint32_t returned = 99;
    EXPECT_NE(driver.transaction(c.request, out, &returned), 0) << c.what;
    EXPECT_EQ(returned, 0u) << c.what;
  }
}

// An MCU's answer register holds zeros from power-on: a read of a board that has answered
// nothing delivers a frame of them, as the bus would.
TEST_F(DriverModel, ReadWithoutAnswer_DeliversLastAnswerAgain_OrZeros) {
  // A fresh board has answered nothing yet.
  VirtualDriver driver(options());
  Buffer out;
  out.fill(0xEE);
  uint32_t returned = 99;
  // A read before any write still succeeds and delivers 64 zero bytes.
  ASSERT_EQ(driver.transaction(extended(0, kR, nullptr), out, &returned), 0);
  EXPECT_EQ(returned, 64u);
  EXPECT_TRUE(zero_from(out, 0));

  // Reading again after a full exchange gives the same frame, so a read does not consume the
  // pending answer.
  Exchange first = exchange(driver, 0, command(cmd::kGetSn));
  ASSERT_EQ(driver.transaction(extended(0, kR, nullptr), out, &returned), 0);
  EXPECT_EQ(returned, 64u);
  EXPECT_EQ(out, first.response);
}

// A read length of 8 delivers exactly 8 bytes and leaves the rest of the buffer zero.
TEST_F(DriverModel, ShortReadLength_DeliversThatMuch) {
  VirtualDriver driver(options());
  const Frame f = command(cmd::kFwVersion);
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(driver.transaction(extended(0, kW, &f), out, &returned), 0);
  ASSERT_EQ(driver.transaction(extended(0, kR, nullptr, 8), out, &returned), 0);
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(head(out, 8), unhex("00a6 0000 00000000"));
  EXPECT_TRUE(zero_from(out, 8));
}

// Controller 0 reports the configured board count, and any other controller reports 0xFFFFFFFF.
TEST_F(DriverModel, VersionAndCount) {
  VirtualDriver driver(options(3));
  EXPECT_EQ(driver.version(), 0x01021D00u);
  EXPECT_EQ(driver.enclosure_count(0), 3u);
  EXPECT_EQ(driver.enclosure_count(1), 0xFFFFFFFFu);
}

// With legacy_only set, extended requests are accepted but deliver nothing.
TEST_F(DriverModel, LegacyOnly_SwallowsExtendedRequests_ServesLegacyOnes) {
  VirtualDriver driver(options(2, true));
  // The probe's FW_VERSION in the extended layout: accepted, nothing comes back.
  Exchange probe = exchange(driver, 0, command(cmd::kFwVersion));
  EXPECT_EQ(probe.write_rc, 0);
  EXPECT_EQ(probe.read_rc, 0);
  EXPECT_EQ(probe.returned, 0u);
  EXPECT_TRUE(zero_from(probe.response, 0));

  // An extended write never reaches an MCU, so it changes nothing.
  Exchange update = exchange(driver, 0, command_text(cmd::kUpdateSn, "CHANGED000001"));
  EXPECT_EQ(update.returned, 0u);

  const Frame f = command(cmd::kGetSn);
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(driver.transaction(legacy(kW, &f), out, &returned), 0);
  ASSERT_EQ(driver.transaction(legacy(kR, nullptr), out, &returned), 0);
  EXPECT_EQ(returned, 64u);
  EXPECT_EQ(head(out, 21), sn_answer("KVX0000000001"));
}

// Both boards are written before either is read, so each must keep its own pending answer.
TEST_F(DriverModel, AnswersWaitPerBoard) {
  VirtualDriver driver(options(2));
  const Frame f = command(cmd::kGetSn);
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(driver.transaction(extended(1, kW, &f), out, &returned), 0);
  ASSERT_EQ(driver.transaction(extended(0, kW, &f), out, &returned), 0);
  ASSERT_EQ(driver.transaction(extended(1, kR, nullptr), out, &returned), 0);
  EXPECT_EQ(head(out, 21), sn_answer("KVX0000000002"));
  ASSERT_EQ(driver.transaction(extended(0, kR, nullptr), out, &returned), 0);
  EXPECT_EQ(head(out, 21), sn_answer("KVX0000000001"));
}

// One answer register per board, shared by every driver instance (every process), as a real MCU's.
TEST_F(DriverModel, Instances_ShareEachBoardsAnswer) {
  // Both instances use the same directory, so b's FW_VERSION write replaces the GET SN answer that
  // a left on board 0.
  VirtualDriver a(options(2));
  VirtualDriver b(options(2));
  const Frame sn = command(cmd::kGetSn);
  const Frame version = command(cmd::kFwVersion);
  Buffer out{};
  uint32_t returned = 0;
  ASSERT_EQ(a.transaction(extended(0, kW, &sn), out, &returned), 0);
  ASSERT_EQ(b.transaction(extended(0, kW, &version), out, &returned), 0);
  ASSERT_EQ(a.transaction(extended(0, kR, nullptr), out, &returned), 0);
  // The answer header now echoes FW_VERSION, not GET SN.
  EXPECT_EQ(head(out, 2), unhex("00a6"));
  // Board 1's answer is its own.
  ASSERT_EQ(b.transaction(extended(1, kW, &sn), out, &returned), 0);
  ASSERT_EQ(a.transaction(extended(1, kR, nullptr), out, &returned), 0);
  EXPECT_EQ(head(out, 21), sn_answer("KVX0000000002"));
}

// Locks are held per board across instances: a's lock on board 0 makes only board 0 busy for b.
TEST_F(DriverModel, ExchangeLock_IsPerBoard) {
  VirtualDriver a(options(2));
  VirtualDriver b(options(2));
  std::string error;
  ASSERT_EQ(a.lock_exchange(0, 0, &error), LockWait::kHeld) << error;
  EXPECT_EQ(b.lock_exchange(0, 0, &error), LockWait::kBusy);
  EXPECT_EQ(b.lock_exchange(1, 0, &error), LockWait::kHeld);
  // A board index past the set returns kHeld without blocking anything.
  EXPECT_EQ(b.lock_exchange(9, 0, &error), LockWait::kHeld);  // no such board: nothing to hold
  a.unlock_exchange(0);
  // After a unlocks, board 0 can be taken again.
  EXPECT_EQ(b.lock_exchange(0, 0, &error), LockWait::kHeld);
}

// maker creates a three-board set and is destroyed; then the set file is removed, leaving the
// board directories behind.
TEST_F(DriverModel, IncompleteStateDirectory_IsAnError_NotAFreshSet) {
  {
    VirtualDriver maker(options(3));
    ASSERT_EQ(maker.enclosure_count(0), 3u);
  }
  // options() with defaults still points at the same set directory that maker used.
  const std::string set_file = options().dir + "/board_set.txt";
  ASSERT_EQ(std::remove(set_file.c_str()), 0);
  kvx::testing::ConsoleCapture console;
  DriverOptions o = options(1);
  o.console = &console;
  VirtualDriver driver(o);
  // A driver that failed to load its state reports version 0.
  EXPECT_EQ(driver.version(), 0u);
  EXPECT_EQ(console.take_err(), "kvx_sim: " + set_file + ": missing\n");
  // The driver must not write a new one-board set over the incomplete one.
  EXPECT_FALSE(kvx::testing::file_exists(set_file));
}

// A FIFO in the state is refused at once: opening or reading it must not wait for a writer.
TEST_F(DriverModel, FifoInTheState_IsRefused_NotWaitedOn) {
  // Runs twice: once with the set-level faults file and once with a board's own state file.
  for (const char* name : {"faults", "board0/board.txt"}) {
    // Each pass gets its own directory, so the special file from the first pass cannot affect the
    // second.
    kvx::testing::TempDir tmp;
    DriverOptions o = options(1);
    o.dir = tmp.path() + "/set";
    {
      VirtualDriver maker(o);
      ASSERT_EQ(maker.enclosure_count(0), 1u);
    }
    const std::string path = o.dir + "/" + name;
    (void)std::remove(path.c_str());
    // Replaces the state file with a non-regular file at the same path.
    ASSERT_TRUE(kvx::testing::make_non_regular_file(path)) << name;
    kvx::testing::ConsoleCapture console;
    o.console = &console;
    VirtualDriver driver(o);
    Exchange e = exchange(driver, 0, command(cmd::kGetSn));
    // The write must fail instead of blocking, and the error must name the offending path.
    EXPECT_NE(e.write_rc, 0) << name;
    EXPECT_NE(console.take_err().find(path + ": not a regular file"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kvx::sim
