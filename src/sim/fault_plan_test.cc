/*
 * Tests the fault plan end to end: each case writes a plan into a board set's faults file, opens a
 * VirtualDriver on that set and checks what an exchange, a plain read or a driver query gives,
 * while the FaultPlanParse cases call parse_fault_plan directly. Results are compared as write
 * code, read code, returned count, leading response bytes and the zeros after them. A new driver
 * stands for a new tool process, so its nth counters start at zero.
 */
#include "sim/fault_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/bytes.h"
#include "sim/board_store.h"
#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

class FaultPlanTest : public ::testing::Test {
 protected:
  DriverOptions options(kvx::Console* console = nullptr) {
    DriverOptions o;
    o.console = console;
    // The directory changes with round_, so bumping round_ before plan() and the driver gives a
    // set with no state from an earlier case.
    o.dir = dir_.path() + "/set" + std::to_string(round_);
    o.set.boards = 2;
    return o;
  }
  void plan(const std::string& text) {
    // The set is made on first use; make it now so the plan has a home.
    BoardStore store(options().dir);
    std::string error;
    // An ASSERT in this void helper returns only from plan(); the calling test goes on.
    ASSERT_TRUE(store.lock(&error) && store.prepare(options().set, &error)) << error;
    kvx::testing::write_file(options().dir + "/faults", text);
  }
  kvx::testing::TempDir dir_;
  int round_ = 0;  // a fresh board set, with no answer left from an earlier case
};

constexpr uint32_t kNoStatus = 0xDEAD;

struct ActionCase {
  const char* plan;
  int write_rc;
  int read_rc;
  uint32_t returned;
  std::vector<uint8_t> head;  // first response bytes; what follows `returned` must be zero
  uint32_t status = kNoStatus;
};

// Every case runs one GET SN exchange on board 0.
TEST_F(FaultPlanTest, ExchangeActions) {
  const std::vector<uint8_t> sn = text("KVX0000000001", 13);
  // The good GET SN answer: echo bytes 00e3, two zero bytes, a big-endian status word of zero,
  // then the 13 serial bytes.
  const std::vector<uint8_t> good = cat({unhex("00e3 0000 00000000"), sn});
  // status=16777216 shows decimal values and a big-endian word; the two-rule case shows both lines
  // fire on one exchange, the echo raised to 00e4 and then swapped to e400; the board 1, group
  // 0x10, code 0xE2 and nth=2 rules miss this single exchange and leave the good answer.
  const ActionCase cases[] = {
      {"", 0, 0, 64, good},
      {"# only a comment\n\n", 0, 0, 64, good},
      {"no-answer", 0, 0, 0, {}},
      {"fail-write", -1, 0, 64, {}},  // the read is then a plain one: zeros, nothing answered
      {"fail-read", 0, -1, 0, {}},
      {"swap-echo", 0, 0, 64, cat({unhex("e300 0000 00000000"), sn})},
      {"wrong-echo", 0, 0, 64, cat({unhex("00e4 0000 00000000"), sn})},
      {"status=0x2", 0, 0, 64, cat({unhex("00e3 0000 00000002"), sn})},
      {"status=16777216", 0, 0, 64, cat({unhex("00e3 0000 01000000"), sn})},
      {"short-read=6", 0, 0, 6, unhex("00e3 0000 0000")},
      {"short-read=0", 0, 0, 0, {}},
      {"refuse=2", -1, -1, 0, {}},
      {"wrong-echo\nswap-echo  # both", 0, 0, 64, cat({unhex("e400 0000 00000000"), sn})},
      {"board=0 group=0x00 code=0xE3 fail-read", 0, -1, 0, {}},
      {"board=1 fail-write", 0, 0, 64, good},
      {"group=0x10 fail-write", 0, 0, 64, good},
      {"code=0xE2 fail-write", 0, 0, 64, good},
      {"nth=2 fail-write", 0, 0, 64, good},
      {"nth=1 fail-write", -1, 0, 64, {}},
      {"version=0\ncount-fail", 0, 0, 64, good},
  };
  for (const ActionCase& c : cases) {
    ++round_;
    plan(c.plan);
    VirtualDriver driver(options());
    Exchange e = exchange(driver, 0, command(cmd::kGetSn));
    EXPECT_EQ(e.write_rc, c.write_rc) << c.plan;
    EXPECT_EQ(e.read_rc, c.read_rc) << c.plan;
    EXPECT_EQ(e.returned, c.returned) << c.plan;
    if (c.read_rc == 0) {
      EXPECT_EQ(head(e.response, c.head.size()), c.head) << c.plan;
      // Zeros are required past both the head and the returned count: for short-read=6, bytes 6 to
      // 63; for no-answer, the whole buffer.
      EXPECT_TRUE(zero_from(e.response, std::max<size_t>(c.head.size(), e.returned))) << c.plan;
    }
  }
}

// A read with no frame of its own (what SIMPLE READ makes) goes through the plan as group 0x00
// code 0x30 and counts as an exchange; here it follows a GET SN whose answer it delivers again.
TEST_F(FaultPlanTest, PlainRead_IsAnExchangeOfItsOwn) {
  const std::vector<uint8_t> sn = text("KVX0000000001", 13);
  // No rule here fires on the GET SN before the read, which the ASSERT below relies on.
  const ActionCase cases[] = {
      {"", 0, 0, 64, cat({unhex("00e3 0000 00000000"), sn})},
      {"code=0x30 fail-read", 0, -1, 0, {}},
      {"group=0x00 code=0x30 no-answer", 0, 0, 0, {}},
      {"code=0x30 short-read=6", 0, 0, 6, unhex("00e3 0000 0000")},
      {"code=0x30 status=1", 0, 0, 64, cat({unhex("00e3 0000 00000001"), sn})},
      {"code=0x30 swap-echo", 0, 0, 64, cat({unhex("e300 0000 00000000"), sn})},
      {"code=0x30 refuse=1", 0, -1, 0, {}},
      {"nth=2 fail-read", 0, -1, 0, {}},  // GET SN was the first exchange
      {"group=0x10 fail-read", 0, 0, 64, cat({unhex("00e3 0000 00000000"), sn})},
  };
  for (const ActionCase& c : cases) {
    ++round_;
    plan(c.plan);
    VirtualDriver driver(options());
    ASSERT_EQ(exchange(driver, 0, command(cmd::kGetSn)).returned, 64u) << c.plan;
    Buffer out;
    // Filling with 0xEE makes every zero found one the driver wrote.
    out.fill(0xEE);
    uint32_t returned = 0;
    // An extended request without a frame is the plain read; refuse=1 fails only this transaction.
    EXPECT_EQ(driver.transaction(extended(0, 0x4D, nullptr), out, &returned), c.read_rc) << c.plan;
    EXPECT_EQ(returned, c.returned) << c.plan;
    if (c.read_rc == 0) {
      EXPECT_EQ(head(out, c.head.size()), c.head) << c.plan;
      EXPECT_TRUE(zero_from(out, std::max<size_t>(c.head.size(), returned))) << c.plan;
    }
  }
}

TEST_F(FaultPlanTest, Nth_CountsMatchingExchangesPerPortInstance) {
  // Only code 0xE3 counts, on any board: GET SN on board 0 is count 1, on board 1 count 2 fires,
  // the next is count 3.
  plan("code=0xE3 nth=2 fail-write\n");
  VirtualDriver driver(options());
  EXPECT_EQ(exchange(driver, 0, command(cmd::kFwVersion)).write_rc, 0);  // does not match
  EXPECT_EQ(exchange(driver, 0, command(cmd::kGetSn)).write_rc, 0);
  EXPECT_EQ(exchange(driver, 1, command(cmd::kGetSn)).write_rc, -1);  // second match, any board
  EXPECT_EQ(exchange(driver, 0, command(cmd::kGetSn)).write_rc, 0);
  VirtualDriver next_process(options());
  EXPECT_EQ(exchange(next_process, 0, command(cmd::kGetSn)).write_rc, 0);
  EXPECT_EQ(exchange(next_process, 0, command(cmd::kGetSn)).write_rc, -1);
}

// A plan edited while a tool runs counts from its next exchange, even when the edit keeps the
// file's size and its modification time (an edit within the time's resolution, or one whose time
// was set back as a copy that keeps times does).
TEST_F(FaultPlanTest, EditedPlan_IsSeenByTheNextExchange_WhateverItsStamp) {
  namespace fs = std::filesystem;
  for (const bool set_back : {false, true}) {
    SCOPED_TRACE(set_back ? "time set back" : "time as written");
    ++round_;
    VirtualDriver driver(options());
    const std::string file = options().dir + "/faults";
    const auto status = [&] {
      return load_be32(exchange(driver, 0, command(cmd::kGetSn)).response, kRspStatus);
    };
    // Taken once, so both writes get the same time and, with equal sizes, nothing in the stamp
    // shows the edit.
    const fs::file_time_type hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    plan("code=0xE3 status=2\n");
    if (set_back) fs::last_write_time(file, hour_ago);
    EXPECT_EQ(status(), 2u);
    // A second 2 shows the rule keeps firing unedited, so the 3 below can only come from the edit.
    EXPECT_EQ(status(), 2u);
    kvx::testing::write_file(file, "code=0xE3 status=3\n");
    if (set_back) fs::last_write_time(file, hour_ago);
    EXPECT_EQ(status(), 3u);
  }
}

TEST_F(FaultPlanTest, Refuse_FailsThatManyTransactions_ThenRecovers) {
  // With nth=1 the rule fires once; later exchanges count 2 and up, so the refusal never restarts
  // and exactly three transactions fail.
  plan("nth=1 refuse=3\n");
  VirtualDriver driver(options());
  Exchange first = exchange(driver, 0, command(cmd::kGetSn));  // write and read refused
  EXPECT_EQ(first.write_rc, -1);
  EXPECT_EQ(first.read_rc, -1);
  Exchange second = exchange(driver, 0, command(cmd::kGetSn));  // third refusal: the write
  EXPECT_EQ(second.write_rc, -1);
  EXPECT_EQ(second.read_rc, 0);
  EXPECT_EQ(second.returned, 64u);  // a plain read of a board that has answered nothing
  EXPECT_TRUE(zero_from(second.response, 0));
  Exchange third = exchange(driver, 0, command(cmd::kGetSn));
  EXPECT_EQ(third.write_rc, 0);
  EXPECT_EQ(third.returned, 64u);
}

TEST_F(FaultPlanTest, SilentOrFailedWrites_LeaveTheBoardAlone_FailedReadsDoNot) {
  struct Case {
    const char* plan;
    const char* sn_after;
  };
  const Case cases[] = {
      {"code=0xE2 no-answer", "KVX0000000001"},
      {"code=0xE2 fail-write", "KVX0000000001"},
      {"code=0xE2 fail-read", "NEWSERIAL0001"},
  };
  for (const Case& c : cases) {
    // Each case makes its own set with default options, so no case sees another's update.
    kvx::testing::TempDir fresh;
    DriverOptions o;
    o.dir = fresh.path() + "/set";
    {
      // A non-zero version shows the set was reached; this driver ends before the plan is written.
      VirtualDriver maker(o);
      ASSERT_NE(maker.version(), 0u);
    }
    kvx::testing::write_file(o.dir + "/faults", c.plan);
    VirtualDriver driver(o);
    (void)exchange(driver, 0, command_text(cmd::kUpdateSn, "NEWSERIAL0001"));
    Exchange e = exchange(driver, 0, command(cmd::kGetSn));
    // Bytes 8 to 20 hold the 13-character serial after the 8-byte header.
    EXPECT_EQ(std::string(e.response.begin() + 8, e.response.begin() + 21), c.sn_after) << c.plan;
  }
}

TEST_F(FaultPlanTest, DriverActions) {
  plan("version=0\ncount-fail\n");
  VirtualDriver driver(options());
  EXPECT_EQ(driver.version(), 0u);
  EXPECT_EQ(driver.enclosure_count(0), 0xFFFFFFFFu);
  // Overwrites the plan in the same set; with no count-fail the count is 2, the fixture's board
  // count.
  plan("version=0x01020000\n");
  VirtualDriver other(options());
  EXPECT_EQ(other.version(), 0x01020000u);
  EXPECT_EQ(other.enclosure_count(0), 2u);
}

TEST(FaultPlanParse, BadLines_AreNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Line numbers count comment and blank lines; the error quotes the whole word, value included,
  // and a repeat names the second word.
  const Case cases[] = {
      {"fial-write", "line 1: unknown action 'fial-write'"},
      {"# ok\n\nboard=1", "line 3: no action"},
      {"fail-write fail-read", "line 1: more than one action ('fail-read')"},
      {"status", "line 1: action 'status' needs a value from 0 to 4294967295"},
      {"status=x1", "line 1: action 'status=x1' needs a value from 0 to 4294967295"},
      {"short-read=65", "line 1: action 'short-read=65' needs a value from 0 to 64"},
      {"no-answer=1", "line 1: action 'no-answer=1' takes no value"},
      {"board=256 no-answer", "line 1: bad selector 'board=256' (0 to 255)"},
      {"group= no-answer", "line 1: bad selector 'group=' (0 to 255)"},
      {"nth=0 no-answer", "line 1: bad selector 'nth=0' (nth counts from 1)"},
      {"code=1 code=2 no-answer", "line 1: repeated selector 'code=2'"},
      {"board=0 version=0", "line 1: driver actions take no selectors"},
      {"nth=1 count-fail", "line 1: driver actions take no selectors"},
  };
  for (const Case& c : cases) {
    FaultPlan plan;
    std::string error;
    EXPECT_FALSE(parse_fault_plan(c.text, &plan, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(FaultPlanParse, Selectors_And_Values) {
  FaultPlan plan;
  std::string error;
  ASSERT_TRUE(parse_fault_plan("  board=3\tgroup=0x10 code=209 nth=4 status=0x10 # note\r\n", &plan,
                               &error))
      << error;
  ASSERT_EQ(plan.rules.size(), 1u);
  const FaultRule& r = plan.rules[0];
  EXPECT_EQ(r.line, 1u);
  EXPECT_EQ(r.board, 3);
  EXPECT_EQ(r.group, 0x10);
  EXPECT_EQ(r.code, 209);
  EXPECT_EQ(r.nth, 4u);
  EXPECT_EQ(r.action, FaultAction::kStatus);
  EXPECT_EQ(r.value, 0x10u);
}

TEST_F(FaultPlanTest, BadPlan_FailsEveryRequest_NamingTheLine) {
  // The first line is valid, yet the bad second line must still fail everything.
  plan("no-answer\nbogus\n");
  kvx::testing::ConsoleCapture console;
  VirtualDriver driver(options(&console));
  Exchange e = exchange(driver, 0, command(cmd::kGetSn));
  EXPECT_EQ(e.write_rc, -1);
  EXPECT_EQ(e.read_rc, -1);
  // Driver queries fail with the same values version=0 and count-fail give.
  EXPECT_EQ(driver.version(), 0u);
  EXPECT_EQ(driver.enclosure_count(0), 0xFFFFFFFFu);
  const std::string err = console.take_err();
  // The message goes to the error stream with the plan file's path and line, and nothing to the
  // output stream.
  EXPECT_NE(err.find("kvx_sim: " + options().dir + "/faults line 2: unknown action 'bogus'\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(console.take_out(), "");
}

}  // namespace
}  // namespace kvx::sim
