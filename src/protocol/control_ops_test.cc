// Board control and provisioning: the frame each operation sends for its arguments, and the exact
// printout of each answer.

#include "protocol/control_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/provisioning_ops.h"
#include "protocol/test_fixture.h"
#include "support/bytes.h"

namespace kvx {
namespace {

using testing::Bytes;
using testing::cat;
using testing::str;
using testing::text;
using Operation = int32_t (*)(Board&, uint32_t, const uint8_t*, uint32_t);

// Fixture over ProtocolTest that supplies board, console and port. run hands argument bytes to an
// operation as a pointer and a count.
class Control : public ProtocolTest {
 protected:
  int32_t run(Operation op, uint32_t index, const Bytes& args) {
    return op(board, index, args.data(), static_cast<uint32_t>(args.size()));
  }
};

// One printout case: the operation and its row, the typed arguments, and the payload expected on
// the wire. It also holds the status and response bytes the fake port answers, and the exact
// console text.
struct Case {
  const char* what;
  Operation op;
  uint32_t index;
  Bytes args;
  Bytes payload;  // request payload on the wire
  uint32_t status;
  Bytes answer;  // response from offset 8
  std::string text;
  // Set when the echoed value differs from what was sent; compared with
  // board.outcome.read_back_differs.
  bool read_back_differs = false;
};

// Two fans: speeds 1 and 1000, manual speed 16, manual mode, low 30, high 90.
const Bytes kTwoFans = {2, 0, 2, 0, 1, 0, 0, 0, 0xE8, 3, 0, 0, 16, 0, 0, 0, 1, 30, 90};
// What report prints for kTwoFans: speeds 1 and 1000 from the little-endian words, and mode byte 1
// as MANUAL.
const std::string kTwoFansText =
    "FAN status:\nsupported FANs:2\ninstalled FANs:2\nFANs SPEED\n1 1000 \n"
    "FAN Manual Control speed:16\nFAN mode:MANUAL\nFAN LOW speed:30\nFAN HIGH speed:90\n";

// Each case expects one command frame with the given payload, answers with the given status and
// bytes, and compares the whole printout. Every operation returns 0 here, even on a refused
// status.
TEST_F(Control, Printouts) {
  // Sent as arguments, expected on the wire and, in the first MAC case, echoed unchanged.
  const Bytes mac = {0x02, 0x5a, 0x11, 0x01, 0x02, 0x03};
  const Bytes sn = text("AB", 13);
  const Bytes alias = text("rack-7", 10);
  const Bytes oem_data = text("LS3A5000", 16);
  const Case cases[] = {
      // LED numbers only fix the order: the states go out.
      {"led",
       led_control,
       kLedControl,
       {3, 1, 0, 0},
       {1, 1, 0},
       0,
       {1, 0},
       "led status:\nON OFF \n"},
      {"led other value is off",
       led_control,
       kLedControl,
       {0, 1},
       {1, 1},
       0,
       {2},
       "led status:\nOFF \n"},
      {"led status", led_control, kLedControl, {0, 1}, {1, 1}, 1, {7}, "invalid status\ndata:7\n"},
      {"beep get alarming", beep_control, kBeepControl, {0}, {0}, 0, {3}, "beep alarming\n"},
      {"beep get mute", beep_control, kBeepControl, {0}, {0}, 0, {2}, "beep mute\n"},
      {"beep set", beep_control, kBeepControl, {1, 1}, {1, 1}, 0, {1}, ""},
      {"beep status",
       beep_control,
       kBeepControl,
       {1, 0},
       {1, 0},
       2,
       {},
       "invalid status\ndata:0\n"},
      {"fan", fan_control, kFanControl, {0}, {0}, 0, kTwoFans, kTwoFansText},
      {"fan set", fan_control, kFanControl, {4, 30, 90}, {4, 30, 90}, 0, kTwoFans, kTwoFansText},
      {"fan status", fan_control, kFanControl, {2}, {2}, 1, {}, "invalid status\n"},
      {"temp",
       temp_control,
       kTempControl,
       {1, 50, 100, 0, 55, 60},
       {1, 50, 100, 0, 55, 60},
       0,
       {38, 50, 100, 41, 2},
       "temperature : 38\ntemperature threshold low : 50\ntemperature threshold high : 100\n"
       "remote temperature : 41\nsensor selection 1st sensor\n"},
      {"temp second sensor",
       temp_control,
       kTempControl,
       {1},
       {1},
       0,
       {0, 0, 0, 0, 1},
       "temperature : 0\ntemperature threshold low : 0\ntemperature threshold high : 0\n"
       "remote temperature : 0\nsensor selection 2nd sensor\n"},
      {"temp status", temp_control, kTempControl, {1}, {1}, 3, {}, "invalid status:3\n"},
      {"config", update_config, kUpdateConfig, {}, {}, 0, {}, "update configure OK\n"},
      {"config unsupported",
       update_config,
       kUpdateConfig,
       {},
       {},
       1,
       {},
       "update configure:NOT SUPPORT\n"},
      {"config error", update_config, kUpdateConfig, {}, {}, 2, {}, "update configure:ERROR\n"},
      {"mac", set_mac_address, kUpdateMac, mac, mac, 0, mac, "MAC address 2:5a:11:1:2:3\n"},
      {"mac kept other",
       set_mac_address,
       kUpdateMac,
       mac,
       mac,
       0,
       {0x02, 0x5a, 0x11, 1, 2, 4},
       "MAC address 2:5a:11:1:2:4\n",
       true},
      {"mac status", set_mac_address, kUpdateMac, mac, mac, 1, {}, "NOT SUPPORT\n"},
      {"boot flag", update_boot_flag, kUpdateBootFlag, {0}, {0}, 0, {}, "status OK\n"},
      {"boot flag status",
       update_boot_flag,
       kUpdateBootFlag,
       {1},
       {1},
       1,
       {},
       "NOT Supported command\n"},
      {"sn", update_sn, kUpdateSn, sn, sn, 0, sn, "[response] SN:" + str(sn) + "\n"},
      {"sn kept other", update_sn, kUpdateSn, sn, sn, 0, text("AC", 13),
       "[response] SN:" + str(text("AC", 13)) + "\n", true},
      {"sn status", update_sn, kUpdateSn, sn, sn, 2, {}, "NOT support command\n"},
      {"alias", update_alias, kUpdateAlias, alias, alias, 0, alias,
       "[response] Alias:" + str(alias) + "\n"},
      {"alias status", update_alias, kUpdateAlias, alias, alias, 1, {}, "NOT support Alias\n"},
      {"pname", update_product_name, kUpdatePname, text("ZQ1", 3), text("ZQ1", 3), 0,
       text("ZQ1", 16), "[response] Product Name:" + str(text("ZQ1", 16)) + "\n"},
      // The zero fill after the name is part of what the board must keep.
      {"pname kept longer", update_product_name, kUpdatePname, text("ZQ1", 3), text("ZQ1", 3), 0,
       text("ZQ1X", 16), "[response] Product Name:" + str(text("ZQ1X", 16)) + "\n", true},
      {"pname status",
       update_product_name,
       kUpdatePname,
       text("ZQ1", 3),
       text("ZQ1", 3),
       1,
       {},
       "NOT support command\n"},
      // The offset byte has no echo: the version stands in its place.
      {"oem", update_oem, kUpdateOemData, cat({{0x00, 0x01}, oem_data}),
       cat({{0x00, 0x01}, oem_data}), 0, cat({{0x03, 0x01}, oem_data}),
       "OEM version  :03 \nOEM platform :  LoongArch\nOEM data: \n" + str(oem_data) + "\n"},
      {"oem kept other platform", update_oem, kUpdateOemData, cat({{0x00, 0x01}, oem_data}),
       cat({{0x00, 0x01}, oem_data}), 0, cat({{0x03, 0x02}, oem_data}),
       "OEM version  :03 \nOEM platform :  ShenWei\nOEM data: \n" + str(oem_data) + "\n", true},
      {"oem kept other data", update_oem, kUpdateOemData, cat({{0x00, 0x01}, oem_data}),
       cat({{0x00, 0x01}, oem_data}), 0, cat({{0x03, 0x01}, text("LS3A", 16)}),
       "OEM version  :03 \nOEM platform :  LoongArch\nOEM data: \n" + str(text("LS3A", 16)) + "\n",
       true},
      {"oem status", update_oem, kUpdateOemData, {0, 1}, {0, 1}, 1, {}, "NOT support update_oem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each round so one case's outcome flags and fan count do not leak into the next; the
    // fan cases rely on the default count.
    board.outcome = {};
    board.fans = {};
    const CommandDescriptor& d = command_descriptor(c.index);
    // The request is checked against the row's group and code and the expected payload, which for
    // LED differs from the arguments.
    expect_command(d.group, d.code, c.status, c.answer, c.payload);
    EXPECT_EQ(run(c.op, c.index, c.args), 0);
    EXPECT_EQ(console.take_out(), c.text);
    // Only a nonzero status marks the outcome, whichever operation ran.
    EXPECT_EQ(board.outcome.nonzero_status_reported, c.status != 0);
    EXPECT_EQ(board.outcome.read_back_differs, c.read_back_differs);
    // Fails if the fake port still holds an unused expectation.
    port.verify_done();
  }
}

// With verbose on, the first trace line shows the request and the sixth carries the kept response
// length, so each row's kept length is checked. LED 10 is 8 plus two states; fan 39 is 8 plus four
// known fans of four bytes plus 15.
TEST_F(Control, Traces_KeptLengths_AndSettleDelays) {
  struct Traced {
    Operation op;
    uint32_t index;
    Bytes args;
    const char* request_trace;
    const char* response_trace;  // carries the kept length
    // Pause the port records after the exchange, one per command.
    uint32_t settle_ms;
  } cases[] = {
      {led_control,
       kLedControl,
       {3, 1, 0, 0},
       "led_control:to MCU data len:64, to MCU data: ",
       "led_control get MCU data length:10, get data:",
       100},
      {beep_control,
       kBeepControl,
       {0},
       "beep_control:to MCU data len:64, to MCU data: ",
       "beep_control get MCU data length:9, get data:",
       100},
      {fan_control,
       kFanControl,
       {0},
       "fan_control:to MCU data len:64, to MCU data: ",
       "fan_control get MCU data length:39, get data:",
       100},  // 8 + 4 x 4 fans + 15
      {temp_control,
       kTempControl,
       {1},
       "temp control:to MCU data len:64, to MCU data: ",
       "temp control get MCU data length:15, get data:",
       100},
      {set_mac_address,
       kUpdateMac,
       {2, 0x5a, 0x11, 0, 0, 0},
       "update mac address command:",
       "set_mac_address read back:",
       200},
      {update_boot_flag,
       kUpdateBootFlag,
       {1},
       "update_boot_flag:to MCU data len:64, to MCU data: ",
       "update_boot_flag get MCU data length:8, get data:",
       100},
      {update_sn, kUpdateSn, text("A", 13), "update_sn:to MCU data len:64, to MCU data: ",
       "update_sn get MCU data length:21, get data:", 200},
      {update_config,
       kUpdateConfig,
       {},
       "update_config:to MCU data len:64,to MCU data: ",
       "update_config:get MCU data length:8,get data:",
       100},
      {update_alias, kUpdateAlias, text("A", 10), "update_alias:to MCU data len:64, to MCU data: ",
       "update_alias get MCU data length:18, get data:", 200},
      {update_oem, kUpdateOemData, text("A", 18), "update_oem:to MCU data len:64, to MCU data: ",
       "update_oem get MCU data length:26, get data:", 100},
      {update_product_name, kUpdatePname, text("A", 1),
       "update_product_name:data 64 Bytes to MCU: ", "update_product_name get 24 Bytes from MCU:",
       100},
  };
  // The traces print only in verbose mode.
  console.set_verbose(true);
  for (const Traced& c : cases) {
    SCOPED_TRACE(c.response_trace);
    // Resets the known fan count so the fan row's 39 bytes come from the default count.
    board.fans = {};
    const CommandDescriptor& d = command_descriptor(c.index);
    // LED arguments {3, 1, 0, 0} go out as kLedSet followed by the states 1 and 0.
    Bytes payload = c.index == kLedControl ? Bytes{1, 1, 0} : c.args;
    expect_command(d.group, d.code, 0, {}, payload);
    EXPECT_EQ(run(c.op, c.index, c.args), 0);
    const auto out = lines(console.take_out());
    // Guards the out[5] access below.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], c.request_trace);
    EXPECT_EQ(out[5], c.response_trace);
    // Exactly one pause per command: 200 ms for the MAC, serial and alias rows, 100 ms for the
    // rest.
    EXPECT_EQ(port.sleeps(), std::vector<uint32_t>{c.settle_ms});
    // Clears the port log so the next row's sleeps start empty.
    port.clear_log();
    port.verify_done();
  }
}

// Runs the same six-fan answer twice to show the stored count changing the kept length.
TEST_F(Control, FanCount_CarriedBetweenFanCommands) {
  // Six fans reported while four were known: the first answer keeps 39 bytes, so the settings
  // (from offset 36) are partly cut and print as 0; the next fan command keeps 47 and shows them.
  Bytes six = {6, 0, 6, 0};
  // Speeds 1 to 6, one little-endian word each, at response offsets 12 to 35.
  for (uint8_t i = 1; i <= 6; ++i) six.insert(six.end(), {i, 0, 0, 0});
  // Settings at offset 36: manual speed 0x01001234, mode 1, low 20, high 80.
  six.insert(six.end(), {0x34, 0x12, 0x00, 0x01, 1, 20, 80});
  const std::string head =
      "FAN status:\nsupported FANs:6\ninstalled FANs:6\nFANs SPEED\n1 2 3 4 5 6 \n";
  expect_command(0x00, 0xF3, 0, six, {0});
  EXPECT_EQ(run(fan_control, kFanControl, {0}), 0);
  // The first run keeps 39 bytes, offsets 0 to 38. The manual speed loses its top byte 0x01 and
  // reads 0x1234 = 4660, while mode, low and high lie past the cut and read 0.
  EXPECT_EQ(console.take_out(), head +
                                    "FAN Manual Control speed:4660\nFAN mode:AUTO\n"
                                    "FAN LOW speed:0\nFAN HIGH speed:0\n");
  // The count is stored even though this answer was cut.
  EXPECT_EQ(board.fans.known_fan_count, 6);
  expect_command(0x00, 0xF3, 0, six, {0});
  EXPECT_EQ(run(fan_control, kFanControl, {0}), 0);
  // The second run keeps 8 + 24 + 15 = 47 bytes, so the full 0x01001234 = 16781876 and the other
  // settings arrive.
  EXPECT_EQ(console.take_out(), head +
                                    "FAN Manual Control speed:16781876\nFAN mode:MANUAL\n"
                                    "FAN LOW speed:20\nFAN HIGH speed:80\n");

  // A refused fan command leaves the count as it was.
  expect_command(0x00, 0xF3, 1, {2}, {0});
  // A refused status is printed rather than failed, so the result is still 0.
  EXPECT_EQ(run(fan_control, kFanControl, {0}), 0);
  EXPECT_EQ(board.fans.known_fan_count, 6);
  console.take_out();
}

// Fourteen fans exceed the eleven whose settings fit, so only speeds are printed and the record
// tells how many are not shown.
TEST_F(Control, FanCountPastTheFrame_ShowsTheSpeedsInIt) {
  // Fourteen fans: thirteen speeds fill the frame, the settings would lie past it.
  Bytes many = {14, 0, 14, 0};
  // Only thirteen speeds are supplied, since the frame has no room for a fourteenth.
  for (uint8_t i = 1; i <= 13; ++i) many.insert(many.end(), {i, 0, 0, 0});
  expect_command(0x00, 0xF3, 0, many, {0});
  EXPECT_EQ(run(fan_control, kFanControl, {0}), 0);
  // Four fans were known: 39 bytes kept, the seventh speed cut after its low byte.
  EXPECT_EQ(console.take_out(),
            "FAN status:\nsupported FANs:14\ninstalled FANs:14\nFANs SPEED\n"
            "1 2 3 4 5 6 7 0 0 0 0 0 0 \nFANs not shown:1\n");
  // The next kept length is 8 + 56 + 15 = 79, clamped to the frame, so all thirteen speeds arrive.
  EXPECT_EQ(board.fans.known_fan_count, 14);
  expect_command(0x00, 0xF3, 0, many, {0});
  EXPECT_EQ(run(fan_control, kFanControl, {0}), 0);
  EXPECT_EQ(console.take_out(),
            "FAN status:\nsupported FANs:14\ninstalled FANs:14\nFANs SPEED\n"
            "1 2 3 4 5 6 7 8 9 10 11 12 13 \nFANs not shown:1\n");
}

// RESET is written once and nothing is read: the log shows one transfer and one 100 ms pause.
TEST_F(Control, Reset_WritesAndReadsNothing) {
  const auto frame = testing::request_frame(0x00, 0xAD);
  port.expect({testing::legacy_request(0x4C, frame), {}, 0, -1});
  EXPECT_EQ(run(reset_target, kReset, {}), 0);
  EXPECT_EQ(console.take_out(), "Reset OK\n");
  EXPECT_EQ(port.log(), "T S100");
  EXPECT_FALSE(board.outcome.nonzero_status_reported);

  // The same write failing: the driver message and the row's failure tag are printed, and the
  // result is -1.
  port.expect({testing::legacy_request(0x4C, frame), {}, -1, -1});
  EXPECT_EQ(run(reset_target, kReset, {}), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read_write Failed to perform I2C transaction[W].\n"
            "[Fail] read write: reset_target line 3530\n");
}

// The frame is the four-byte header followed by the eight text bytes; the result is 0 whether the
// driver succeeds or fails.
TEST_F(Control, TestWrite_SendsTwelveBytes_AndAlwaysSucceeds) {
  const Bytes frame = {0x00, 0x30, 0x00, 0x00, 'H', 'e', 'l', 'l', 'o', '1', '2', '3'};
  for (int result : {0, -1}) {
    port.expect({testing::legacy_request(0x4C, frame), {}, result, -1});
    // Verbose is on only for the successful write, so the only dump in the output belongs to it.
    console.set_verbose(result == 0);
    EXPECT_EQ(run(run_test_write, kSimpleWrite, text("Hello123", 8)), 0);
    console.set_verbose(false);
    // A failed write logs its transfer but no pause.
    EXPECT_EQ(port.log(), result == 0 ? "T S100" : "T");
    port.clear_log();
    port.verify_done();
  }
  // The failed write's driver message prints without verbose mode; beyond its verbose dump, the
  // test write adds no text.
  EXPECT_EQ(console.take_out(),
            "run_test_write data len 12 to MCU: \n00 30 00 00 48 65 6c 6c 6f 31 32 33 \n"
            "drv_read_write Failed to perform I2C transaction[W].\n");
}

TEST_F(Control, TestRead_PlainRead_PrintsOnlyInVerbose) {
  // The read asks for eight bytes.
  const auto read = testing::legacy_request(0x4D, {}, 8);
  // The fake port holds nine bytes but reports eight delivered.
  port.expect({read, {0x00, 0x30, 0x00, 0x00, 'H', 'e', 'l', 'l', 'o'}, 0, 8});
  EXPECT_EQ(run(run_test_read, kSimpleRead, {}), 0);
  // Without verbose the read prints nothing.
  EXPECT_EQ(console.take_out(), "");

  port.expect({read, {0x00, 0x30, 0x00, 0x00, 'H', 'e', 'l', 'l', 'o'}, 0, 8});
  console.set_verbose(true);
  EXPECT_EQ(run(run_test_read, kSimpleRead, {}), 0);
  // The dump shows twelve bytes: the eight delivered, then the zeroed buffer; the ninth byte 'o'
  // was never delivered.
  EXPECT_EQ(console.take_out(),
            "run_test_read get MCU data length 8 \n00 30 00 00 48 65 6c 6c 00 00 00 00 \n");
  console.set_verbose(false);

  // A driver failure yields -1 and the row's failure tag.
  port.expect({read, {}, -1, 0});
  EXPECT_EQ(run(run_test_read, kSimpleRead, {}), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read Failed to perform I2C transaction.\n"
            "[Fail] read write: run_test_read line 588\n");
  EXPECT_EQ(port.log(), "T T T") << "nothing is written, no pause";
}

// With status 1 and verbose on, only the MAC and OEM operations print anything after their status
// message.
TEST_F(Control, VerboseDumpAfterStatus_OnlyForMacAndOem) {
  console.set_verbose(true);
  struct Dumped {
    Operation op;
    uint32_t index;
    Bytes args;
    const char* message;
    bool dumped;
  } cases[] = {
      {set_mac_address, kUpdateMac, {2, 0x5a, 0x11, 0, 0, 0}, "NOT SUPPORT", true},
      {update_oem, kUpdateOemData, {0, 1}, "NOT support update_oem", true},
      {update_sn, kUpdateSn, text("A", 13), "NOT support command", false},
      {led_control, kLedControl, {0, 1}, "data:0", false},
  };
  for (const Dumped& c : cases) {
    SCOPED_TRACE(c.message);
    const CommandDescriptor& d = command_descriptor(c.index);
    Bytes payload = c.args;
    // LED arguments {0, 1} go out as kLedSet followed by state 1.
    if (c.index == kLedControl) payload = {1, 1};
    expect_command(d.group, d.code, 1, {}, payload);
    EXPECT_EQ(run(c.op, c.index, c.args), 0);
    const auto out = lines(console.take_out());
    auto it = std::find(out.begin(), out.end(), c.message);
    ASSERT_NE(it, out.end());
    // True when at least one line follows the status message.
    EXPECT_EQ(out.end() - it - 1 > 0, c.dumped);
  }
}

}  // namespace
}  // namespace kvx
