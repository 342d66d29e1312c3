/*
 * Checks the device channel against a ScriptedPort. It matches each expected request, replies with
 * the scripted answer, result and count, and logs transactions ("T") and pauses ("S<ms>").
 * Expected requests are built with `legacy_request` and `extended_request`, and answers with
 * `mcu_answer`. Console text is captured and compared exactly, so message wording is part of each
 * test. A last group uses LockingPort to check the order of lock, write, pause, read and unlock.
 */
#include "channel/device_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "support/console_capture.h"
#include "support/scripted_port.h"

namespace kvx {
namespace {

using testing::extended_request;
using testing::legacy_request;
using testing::mcu_answer;
using testing::ScriptedPort;

// The direction bytes that the write and read requests carry, as the expectations use them.
constexpr uint8_t W = 0x4C;
constexpr uint8_t R = 0x4D;

// The link starts on `port` and the captured console. Tests that swap in a per-case port restore
// `link.port` afterwards.
class Channel : public ::testing::Test {
 protected:
  // A distinct request frame so a misplaced byte shows.
  static std::vector<uint8_t> pattern(size_t n) {
    // Byte i holds i+1, so for example `pattern(64)[39]` is 40.
    std::vector<uint8_t> f(n);
    std::iota(f.begin(), f.end(), uint8_t{1});
    return f;
  }

  // The delay always goes by pointer, so a delay of 0 tests the zero-means-default path, not the
  // null pointer.
  int32_t exchange(std::span<const uint8_t> request, uint32_t keep, uint8_t* response,
                   uint16_t delay = 0) {
    return drv_read_write(link, static_cast<uint32_t>(request.size()), request.data(), keep,
                          response, &delay);
  }

  testing::ConsoleCapture console;
  ScriptedPort port;
  BoardLink link{&port, console};
};

// Keeps 16 of a 64-byte answer. The two transactions are separated by the default 100 ms pause,
// and `out[16]` keeps its fill.
TEST_F(Channel, LegacyLayout_ByteForByte) {
  const auto frame = pattern(64);
  const auto answer = pattern(64);
  port.expect({legacy_request(W, frame), {}, 0, -1});
  port.expect({legacy_request(R), answer, 0, -1});
  std::array<uint8_t, 64> out;
  out.fill(0xEE);
  EXPECT_EQ(exchange(frame, 16, out.data()), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, answer.begin()));
  EXPECT_EQ(out[16], 0xEE) << "only the kept bytes are copied";
  EXPECT_EQ(port.log(), "T S100 T");
  EXPECT_EQ(console.take_out(), "");
}

// 0x203 stores enclosure 3, which the extended requests must carry. The 4-byte frame must arrive
// zero-filled.
TEST_F(Channel, ExtendedLayout_ShortRequestZeroFilled) {
  link.extended = 1;
  internal_set_enclosureID(link, 5, 0x203);  // only the low byte is kept
  const auto frame = pattern(4);
  port.expect({extended_request(3, W, frame), {}, 0, -1});
  port.expect({extended_request(3, R), mcu_answer(0x1234, 0), 0, -1});
  std::array<uint8_t, 64> out{};
  EXPECT_EQ(exchange(frame, 8, out.data()), 0);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
}

// Enclosure 9 is set, yet both requests match the legacy form, which has no enclosure field.
TEST_F(Channel, LegacyLayout_IgnoresEnclosure) {
  internal_set_enclosureID(link, 5, 9);
  const auto frame = pattern(64);
  port.expect({legacy_request(W, frame), {}, 0, -1});
  port.expect({legacy_request(R), mcu_answer(0, 0), 0, -1});
  std::array<uint8_t, 64> out{};
  EXPECT_EQ(exchange(frame, 8, out.data()), 0);
}

TEST_F(Channel, SettleDelay_ZeroMeansDefault) {
  struct Case {
    uint16_t asked;
    const char* log;
  } cases[] = {{0, "T S100 T"}, {200, "T S200 T"}, {10000, "T S10000 T"}};
  for (const Case& c : cases) {
    ScriptedPort p;
    // A fresh port per case keeps each case's log separate.
    link.port = &p;
    testing::expect_legacy_exchange(p, pattern(64), mcu_answer(0, 0));
    std::array<uint8_t, 64> out{};
    EXPECT_EQ(exchange(pattern(64), 8, out.data(), c.asked), 0);
    EXPECT_EQ(p.log(), c.log) << c.asked;
  }
  link.port = &port;
}

TEST_F(Channel, WriteOnly_PausesAndReadsNothing) {
  const auto frame = pattern(64);
  port.expect({legacy_request(W, frame), {}, 0, -1});
  std::array<uint8_t, 64> out;
  out.fill(0xEE);
  EXPECT_EQ(exchange(frame, 0, out.data(), 0), 0);
  EXPECT_EQ(port.log(), "T S100");
  EXPECT_EQ(out[0], 0xEE);
}

// The driver delivers 40 bytes where 64 were asked. `out[39]` is the pattern's last byte (40) and
// `out[40]` is zero from the cleared buffer.
TEST_F(Channel, ShortRead_WarnsAndStillCopies) {
  const auto frame = pattern(64);
  port.expect({legacy_request(W, frame), {}, 0, -1});
  port.expect({legacy_request(R), pattern(40), 0, 40});
  std::array<uint8_t, 64> out;
  out.fill(0xEE);
  EXPECT_EQ(exchange(frame, 64, out.data()), 0);
  EXPECT_EQ(console.take_out(), "[BUILTIN_I2C] read 40 bytes (expected 64)\n");
  EXPECT_EQ(out[39], 40);
  EXPECT_EQ(out[40], 0) << "bytes past the delivered data are the cleared buffer's";
}

// A failed write stops before the pause and the read. A failed read comes after the pause. Neither
// touches `out`.
TEST_F(Channel, FailedTransactions_LeaveResponseUntouched) {
  struct Case {
    bool write_fails;
    const char* text;
    const char* log;
  } cases[] = {
      {true, "drv_read_write Failed to perform I2C transaction[W].\n", "T"},
      {false, "drv_read_write Failed to perform I2C transaction[R].\n", "T S100 T"},
  };
  for (const Case& c : cases) {
    ScriptedPort p;
    link.port = &p;
    p.expect({legacy_request(W, pattern(64)), {}, c.write_fails ? -1 : 0, -1});
    // A nonzero transaction result, here 1, counts as failure.
    if (!c.write_fails) p.expect({legacy_request(R), mcu_answer(0, 0), 1, -1});
    std::array<uint8_t, 64> out;
    out.fill(0xEE);
    EXPECT_EQ(exchange(pattern(64), 16, out.data()), -1);
    EXPECT_EQ(console.take_out(), c.text);
    EXPECT_EQ(p.log(), c.log);
    EXPECT_EQ(out[0], 0xEE);
  }
  link.port = &port;
}

// 249 exceeds kMaxMessageSize on either side, and 65 exceeds drv_read's limit. Each case is
// refused before the port sees any call.
TEST_F(Channel, BadLengths_Refused) {
  std::vector<uint8_t> big(249, 1);
  std::array<uint8_t, 249> out{};
  EXPECT_EQ(exchange(big, 8, out.data()), -1);
  EXPECT_EQ(exchange(pattern(64), 249, out.data()), -1);
  EXPECT_EQ(drv_read(link, 65, out.data(), nullptr), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read_write bad length: request 249, response 8\n"
            "drv_read_write bad length: request 64, response 249\n"
            "drv_read bad length: 65\n");
  EXPECT_EQ(port.log(), "");
}

// Messages longer than a frame carry their real length in the transfer length byte, both ways.
TEST_F(Channel, LongMessage_CarriesItsLength) {
  link.extended = 1;
  const auto message = pattern(76);
  const auto answer = pattern(248);
  port.expect({extended_request(0, W, message, 76), {}, 0, -1});
  port.expect({extended_request(0, R, {}, 248), answer, 0, -1});
  std::array<uint8_t, 248> out{};
  EXPECT_EQ(exchange(message, 248, out.data()), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), answer.begin()));
  EXPECT_EQ(console.take_out(), "");
}

// Refused type 4 stays stored, so later calls fail and the enclosure id stays 0 until reopened
// with type 5.
TEST_F(Channel, UnknownDeviceType_FailsUntilReopened) {
  EXPECT_EQ(drv_open_device(link, 4), -1);
  EXPECT_EQ(drv_get_device_type(link), 4u);
  std::array<uint8_t, 64> out{};
  uint32_t returned = 0;
  EXPECT_EQ(exchange(pattern(64), 8, out.data()), -1);
  EXPECT_EQ(drv_read(link, 8, out.data(), &returned), -1);
  internal_set_enclosureID(link, 4, 7);
  EXPECT_EQ(link.enclosure_id, 0);
  EXPECT_EQ(console.take_out(),
            "UNKNOWN Device type:drv_open_device\n"
            "UNKNOWN Device type:drv_read_write\n"
            "UNKNOWN Device type:drv_read\n"
            "UNKNOWN Device type:internal_set_enclosureID\n");
  EXPECT_EQ(port.log(), "");

  EXPECT_EQ(drv_open_device(link, 5), 0);
  testing::expect_legacy_exchange(port, pattern(64), mcu_answer(0, 0));
  EXPECT_EQ(exchange(pattern(64), 8, out.data()), 0);
}

TEST_F(Channel, Open_DriverNotReachable) {
  port.set_version(0);
  EXPECT_EQ(drv_open_device(link, 5), -1);
  EXPECT_EQ(console.take_out(), "kvx_get_version() fail!\n");
}

// The expected hex dump text: `lines` rows of sixteen "00 " entries, each ending in a newline.
std::string zero_lines(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < 16; ++j) s += "00 ";
    s += "\n";
  }
  return s;
}

// Verbose alone traces nothing until the open copies it into `link.trace`. After that, five rows
// (80 bytes) are dumped for the request and for the response, even when the read fails.
TEST_F(Channel, Trace_CopiedAtOpen_DumpsEightyBytes) {
  console.set_verbose(true);
  const std::vector<uint8_t> frame = {0x00, 0xE3};
  // Not opened yet: the trace flag is still off.
  testing::expect_legacy_exchange(port, frame, mcu_answer(0x00E3, 0));
  std::array<uint8_t, 64> out{};
  EXPECT_EQ(exchange(frame, 8, out.data()), 0);
  EXPECT_EQ(console.take_out(), "");

  ASSERT_EQ(drv_open_device(link, 5), 0);
  port.expect({legacy_request(W, frame), {}, 0, -1});
  port.expect({legacy_request(R), mcu_answer(0x00E3, 0), 1, -1});
  EXPECT_EQ(exchange(frame, 8, out.data()), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read_write sending command:\n"
            "00 40 4c 00 e3 00 00 00 00 00 00 00 00 00 00 00 \n" +
                zero_lines(4) +
                "drv_read_write RECV command:\n"
                "00 e3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n" +
                zero_lines(4) + "drv_read_write Failed to perform I2C transaction[R].\n");
}

// drv_read sends length 8 with no pause. It reports the 12 bytes delivered but copies only 8;
// `out[7]` is the pattern's 8. The legacy case then fails on its only transaction.
TEST_F(Channel, ReadOnly_LengthByteAndNoPause) {
  link.extended = 1;
  internal_set_enclosureID(link, 5, 2);
  port.expect({extended_request(2, R, {}, 8), pattern(12), 0, 12});
  std::array<uint8_t, 64> out{};
  uint32_t returned = 0;
  EXPECT_EQ(drv_read(link, 8, out.data(), &returned), 0);
  EXPECT_EQ(returned, 12u);
  EXPECT_EQ(out[7], 8);
  EXPECT_EQ(out[8], 0) << "only the asked length is copied";

  link.extended = 0;
  port.expect({legacy_request(R, {}, 8), {}, -1, -1});
  EXPECT_EQ(drv_read(link, 8, out.data(), &returned), -1);
  EXPECT_EQ(console.take_out(), "drv_read Failed to perform I2C transaction.\n");
  EXPECT_EQ(port.log(), "T T");
}

// The probe frame as the test expects it on the wire.
const std::vector<uint8_t> kProbeFrame = {0x00, 0xA6, 0x00, 0x00};

// An empty `log` means the case expects no transaction at all (see the check below).
TEST_F(Channel, Probe_Outcomes) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t type;
    int write_result;
    int read_result;
    std::vector<uint8_t> answer;
    int32_t result;
    const char* text;
    const char* log;
  } cases[] = {
      {"extended", 1, 5, 0, 0, mcu_answer(0x00A6, 0), 0, "", "T S200 T"},
      {"not reachable", 0, 5, 0, 0, {}, -1, "probe_driver_version kvx_get_version() fail!\n", ""},
      {"unknown type", 1, 4, 0, 0, {}, -3, "UNKNOWN Device type:probe_driver_version\n", ""},
      {"write fails",
       1,
       5,
       -1,
       0,
       {},
       -2,
       "probe_driver_version write command Failed.\n",
       "T S200"},
      {"read fails",
       1,
       5,
       0,
       -1,
       {},
       -2,
       "probe_driver_version read command Failed.\n",
       "T S200 T"},
      {"not supported", 1, 5, 0, 0, mcu_answer(0x00A6, 1), -2, "", "T S200 T"},
      {"wrong echo", 1, 5, 0, 0, mcu_answer(0xA600, 0), -2, "", "T S200 T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPort p;
    link.port = &p;
    p.set_version(c.version);
    // Even a channel in extended mode with an enclosure chosen probes enclosure 0.
    link.extended = 1;
    link.enclosure_id = 6;
    if (std::string(c.log).size() > 0) {
      p.expect({extended_request(0, W, kProbeFrame), {}, c.write_result, -1});
      if (c.write_result == 0) p.expect({extended_request(0, R), c.answer, c.read_result, -1});
    }
    // Preset to 7 so the test sees the output overwritten in every case.
    uint32_t extended = 7;
    EXPECT_EQ(probe_driver_version(link, c.type, &extended), c.result);
    EXPECT_EQ(extended, c.result == 0 ? 1u : 0u);
    EXPECT_EQ(link.extended, c.result == 0 ? 1u : 0u);
    EXPECT_EQ(console.take_out(), c.text);
    EXPECT_EQ(p.log(), c.log);
  }
  link.port = &port;
}

// Verbose at the probe sets the trace flag and dumps both probe buffers, five rows each.
TEST_F(Channel, Probe_TraceFollowsVerbose) {
  console.set_verbose(true);
  port.expect({extended_request(0, W, kProbeFrame), {}, 0, -1});
  port.expect({extended_request(0, R), mcu_answer(0x00A6, 0), 0, -1});
  uint32_t extended = 0;
  EXPECT_EQ(probe_driver_version(link, 5, &extended), 0);
  EXPECT_EQ(console.take_out(),
            "sending A6 command:\n"
            "00 00 05 00 00 40 4c 00 a6 00 00 00 00 00 00 00 \n" +
                zero_lines(4) +
                "receiving A6 command:\n"
                "00 a6 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n" +
                zero_lines(4));
  EXPECT_EQ(link.trace, 1);
}

// The all-ones failure count is passed through with result 0. Refusals reset the count to 0.
TEST_F(Channel, EnclosureCount) {
  struct Case {
    uint32_t type;
    uint32_t version;
    uint32_t driver_count;
    int32_t result;
    uint32_t count;
    const char* text;
  } cases[] = {
      {5, 1, 3, 0, 3, ""},
      {5, 1, 0xFFFFFFFF, 0, 0xFFFFFFFF, ""},
      {5, 0, 3, -1, 0, "proble_driver_enclosure_cnt kvx_get_version() fail!\n"},
      {4, 1, 3, -1, 0, "UNKNOWN Device type:proble_driver_enclosure_cnt\n"},
  };
  for (const Case& c : cases) {
    port.set_version(c.version);
    port.set_enclosure_count(c.driver_count);
    // Preset to 42 so a failure's reset to 0 shows.
    uint32_t count = 42;
    EXPECT_EQ(proble_driver_enclosure_cnt(link, c.type, &count), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(console.take_out(), c.text);
  }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Records the channel's use of the exchange lock around the transactions it sends.
class LockingPort final : public DriverPort {
 public:
  ExchangeLock answer = ExchangeLock::kHeld;
  std::string log;

 private:
  uint32_t do_version() override { return 1; }
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    // Index 6 is where the direction byte sits in the extended request, as the probe trace shows.
    log += request[6] == 0x4C ? "W " : "R ";
    std::fill(response.begin(), response.end(), 0);
    *returned = 64;
    return 0;
  }
  uint32_t do_enclosure_count(uint32_t) override { return 1; }
  void do_sleep_ms(uint32_t ms) override { log += "S" + std::to_string(ms) + " "; }
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override {
    log += "L" + std::to_string(enclosure) + "/" + std::to_string(timeout_ms) + " ";
    *error = "lock file trouble";
    return answer;
  }
  void do_unlock_exchange(uint8_t enclosure) override {
    log += "U" + std::to_string(enclosure) + " ";
  }
};

// The log shows the lock on board 3 held across write, pause and read, released only after the
// read.
TEST(ChannelExchangeLock, HeldFromWriteThroughPauseToRead_PerBoard) {
  LockingPort port;
  testing::ConsoleCapture console;
  BoardLink link{&port, console};
  link.extended = 1;
  internal_set_enclosureID(link, kBuiltinI2cDevice, 3);
  const std::array<uint8_t, 4> frame{0x00, 0xE3, 0, 0};
  std::array<uint8_t, 64> out{};
  const uint16_t delay = 7;
  EXPECT_EQ(drv_read_write(link, 4, frame.data(), 64, out.data(), &delay), 0);
  EXPECT_EQ(port.log, "L3/30000 W S7 R U3 ");
}

TEST(ChannelExchangeLock, BoardHeldElsewhere_FailsTheExchange_SendingNothing) {
  struct Case {
    ExchangeLock answer;
    std::string out;
  };
  const Case cases[] = {
      {ExchangeLock::kBusy, "drv_read_write: another kvx process holds the board (waited 30 s)\n"},
      {ExchangeLock::kFailed, "drv_read_write: lock file trouble\n"},
  };
  for (const Case& c : cases) {
    LockingPort port;
    port.answer = c.answer;
    testing::ConsoleCapture console;
    BoardLink link{&port, console};
    const std::array<uint8_t, 4> frame{0x00, 0xE3, 0, 0};
    std::array<uint8_t, 64> out{};
    const uint16_t delay = 7;
    EXPECT_EQ(drv_read_write(link, 4, frame.data(), 64, out.data(), &delay), -1);
    EXPECT_EQ(port.log, "L0/30000 ");  // legacy layout: board 0; nothing sent, nothing to unlock
    EXPECT_EQ(console.take_out(), c.out);
  }
}

}  // namespace
}  // namespace kvx
