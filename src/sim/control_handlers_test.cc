// The board's devices: exact answers to the frames the tool sends, state kept between processes,
// and the test loopback.

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "sim/board_devices.h"
#include "sim/mcu_model.h"
#include "sim/requests_test.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

// The answer to one frame, plus whether the handler marked the board's device state as changed.
struct Answered {
  Frame response;
  bool devices_changed;
};

Answered answer(Board& board, const Frame& request) {
  Answered a{};
  // Pre-filled with a non-zero byte, so any byte answer_frame leaves unwritten shows up when a
  // test checks that the tail is zero.
  a.response.fill(0xEE);
  McuContext context{board, request, a.response};
  answer_frame(context);
  a.devices_changed = context.devices_changed;
  return a;
}

// Copies the first n bytes of a frame, for comparison with an expected prefix.
Bytes head_of(const Frame& f, size_t n) {
  return Bytes(f.begin(), f.begin() + static_cast<long>(n));
}

struct Step {
  const char* what;
  Frame request;
  Bytes expected;  // the answer's first bytes; the rest of the frame is zero
  // Expected devices_changed: true for sets, false for gets and refused sub-commands.
  bool changes;
};

// One board taken through a sequence: each answer shows the state the steps before left.
TEST(ControlHandlers, AnswersExactBytes_AndKeepTheSettings) {
  // The steps share one board per chip, so each answer reflects the steps before it. In "led set"
  // only a value equal to 1 turns a LED on, so the 7 leaves the fifth off. In "fan manual" the
  // speed 40 set one step earlier gives 40 × 50 = 2000 rpm for the first fan and 10 more for each
  // further fan. The refused sub-commands expect a shorter answer, with zeros after it.
  const Step steps[] = {
      {"led get", command(cmd::kLedControl, {0}), unhex("00f1 0000 00000000 0000000000000000"),
       false},
      {"led set", command(cmd::kLedControl, {1, 1, 0, 1, 7}),
       unhex("00fb 0000 00000000 0100010000000000"), true},
      {"led set, zero fill turns the rest off", command(cmd::kLedControl, {1, 0, 1}),
       unhex("00f3 0000 00000000 0001000000000000"), true},
      {"beep get", command(cmd::kBeepControl, {0}), unhex("00f2 0000 00000000 00"), false},
      {"beep on", command(cmd::kBeepControl, {1, 1}), unhex("00f4 0000 00000000 01"), true},
      {"beep get after", command(cmd::kBeepControl, {0}), unhex("00f2 0000 00000000 01"), false},
      // Four fans at 3000 rpm and up, automatic, low 30, high 100.
      {"fan get", command(cmd::kFanControl, {0}),
       unhex("00f3 0000 00000000 04000400 b80b0000 c20b0000 cc0b0000 d60b0000 00000000 00 1e 64"),
       false},
      {"fan speed", command(cmd::kFanControl, {1, 40}),
       unhex("011c 0000 00000000 04000400 b80b0000 c20b0000 cc0b0000 d60b0000 28000000 00 1e 64"),
       true},
      {"fan manual: 40 x 50 rpm", command(cmd::kFanControl, {3, 1}),
       unhex("00f7 0000 00000000 04000400 d0070000 da070000 e4070000 ee070000 28000000 01 1e 64"),
       true},
      {"fan low high", command(cmd::kFanControl, {4, 20, 90}),
       unhex("0165 0000 00000000 04000400 d0070000 da070000 e4070000 ee070000 28000000 01 14 5a"),
       true},
      {"fan unknown sub-command", command(cmd::kFanControl, {5}), unhex("00f8 0000 00000001"),
       false},
      {"temp get", command(cmd::kTempControl, {0}), unhex("00f4 0000 00000000 26 0a 46 29 00"),
       false},
      {"temp set", command(cmd::kTempControl, {1, 50, 100, 1, 55, 60}),
       unhex("01ff 0000 00000000 26 32 64 29 01"), true},
      {"temp other", command(cmd::kTempControl, {2}), unhex("00f6 0000 00000001"), false},
      {"update config", command(cmd::kUpdateConfig), unhex("00a1 0000 00000000"), false},
  };
  // Both chip variants must give the same bytes. Each chip starts from a fresh board, so no state
  // carries over between them.
  for (Chip chip : {Chip::kM054, Chip::kM487}) {
    Board board = fresh_board(0, chip);
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.what) + " " + chip_name(chip));
      const Answered a = answer(board, s.request);
      EXPECT_EQ(head_of(a.response, s.expected.size()), s.expected);
      // ASSERT stops at the first non-zero byte and reports its index, instead of flooding the
      // log.
      for (size_t i = s.expected.size(); i < kFrameSize; ++i) ASSERT_EQ(a.response[i], 0) << i;
      EXPECT_EQ(a.devices_changed, s.changes);
    }
  }
}

// 11 is kFanFramedMax, the most fans a frame can carry together with the settings. Stored counts
// above it are clamped, and 0 reports no fans.
TEST(ControlHandlers, FanCount_IsTheDataFlashOne_AsFarAsAFrameCarriesIt) {
  for (uint8_t stored : {0, 2, 11, 12, 255}) {
    Board board = fresh_board(0, Chip::kM054);
    const dflash::Variant& v = chip_variant(board.chip);
    board.image[v.config_offset + v.fields->fan_count] = stored;
    const Answered a = answer(board, command(cmd::kFanControl, {0}));
    const uint8_t fans = std::min<uint8_t>(stored, 11);
    EXPECT_EQ(a.response[8], fans) << int{stored};
    // The settings follow the speeds, so the high speed sits at 12 + 4 × fans + 6. For 11 fans
    // that is byte 62, and finding its default of 100 there shows the layout shifted correctly.
    EXPECT_EQ(a.response[12 + 4 * fans + 6], 100) << "high speed, last field";
  }
}

// Checks the device state's text form: a full round trip, a file with one key that leaves the
// other keys at their defaults, and exact error messages with line numbers.
TEST(ControlHandlers, DeviceState_TextRoundTrip_AndErrors) {
  DeviceState s;
  s.leds = {1, 0, 1, 0, 0, 0, 0, 1};
  s.fan_mode = 3;
  // Written to the file in decimal, as the expected test_frame line below shows.
  s.test_frame = {0x00, 0x30, 0, 0, 'H', 'i', 0, 0, 0, 0, 0, 255};
  const std::string text = format_device_state(s, 2);
  EXPECT_NE(text.find("\nleds=1 0 1 0 0 0 0 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ntest_frame=0 48 0 0 72 105 0 0 0 0 0 255\n"), std::string::npos);
  DeviceState back;
  std::string error;
  ASSERT_TRUE(parse_device_state(text, &back, &error)) << error;
  EXPECT_EQ(back, s);

  ASSERT_TRUE(parse_device_state("# only one key\nbeeper=1\n", &back, &error)) << error;
  EXPECT_EQ(back.beeper, 1);
  EXPECT_EQ(back.fan_high_speed, DeviceState{}.fan_high_speed) << "others keep their defaults";

  const std::pair<const char*, const char*> bad[] = {
      {"beeper=1 2\n", "line 1: beeper: expected 1 byte"},
      {"leds=1\n", "line 1: leds: expected 8 bytes"},
      {"\nfan_mode=256\n", "line 2: fan_mode: '256' is not a decimal byte"},
      {"fan_mode=0x1\n", "line 1: fan_mode: '0x1' is not a decimal byte"},
      {"beeper=1\nbeeper=0\n", "line 2: repeated key 'beeper'"},
      {"buzzer=1\n", "line 1: unknown key 'buzzer'"},
      {"beeper\n", "line 1: expected key=value"},
  };
  for (const auto& [input, message] : bad) {
    EXPECT_FALSE(parse_device_state(input, &back, &error)) << input;
    EXPECT_EQ(error, message) << input;
  }
}

// Only the state directory is set; the other driver options keep their defaults.
DriverOptions options_for(const std::string& dir) {
  DriverOptions o;
  o.dir = dir;
  return o;
}

// The first driver lives in its own scope, so it is gone before the second starts on the same
// directory. The second must find the beeper still on, and devices.txt must list both saved
// values.
TEST(ControlHandlers, SettingsSurviveTheProcess_TestFrameComesBackOnARead) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  Frame test{};
  const Bytes written = unhex("0030 0000 48656c6c6f313233");  // "Hello123"
  std::copy(written.begin(), written.end(), test.begin());
  {
    VirtualDriver first(options_for(dir));
    (void)exchange(first, 0, command(cmd::kBeepControl, {1, 1}));
    // SIMPLE WRITE carries 12 bytes; a plain read of 8 returns what it left.
    Buffer out{};
    uint32_t returned = 0;
    ASSERT_EQ(first.transaction(extended(0, 0x4C, &test, 12), out, &returned), 0);
    // The read asks for 8 bytes and gets exactly that many. head(out, 9) also checks that the byte
    // after them is still zero.
    ASSERT_EQ(first.transaction(extended(0, 0x4D, nullptr, 8), out, &returned), 0);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(head(out, 9), unhex("0030 0000 48656c6c 00"));
  }
  VirtualDriver second(options_for(dir));
  const Exchange e = exchange(second, 0, command(cmd::kBeepControl, {0}));
  EXPECT_EQ(e.response[8], 1) << "the beeper is still on";
  const std::string text = kvx::testing::read_file(dir + "/board0/devices.txt");
  EXPECT_NE(text.find("\nbeeper=1\n"), std::string::npos) << text;
  // The stored frame in decimal bytes: the same 12 bytes the write sent.
  EXPECT_NE(text.find("\ntest_frame=0 48 0 0 72 101 108 108 111 49 50 51\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace kvx::sim
