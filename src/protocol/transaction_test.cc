/*
 * Checks command_transaction against a table of expected per-row behaviour, driving a scripted
 * port through the ProtocolTest fixture. For each row, MessagesPerOperation runs four cases in
 * turn: a channel failure, a wrong echo, a verbose success and a nonzero status. Each case checks
 * the console text, the result, the port's log and the board's outcome. Helpers rebuild the
 * expected trace and checksum lines from a row's style and check letters, so one table entry fixes
 * what every case prints. Further tests cover the request parameter word, the last-piece options,
 * a byte-swapped echo, the byte order of the status and input refused before anything is sent.
 */
#include "protocol/transaction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocol/test_fixture.h"

namespace kvx {
namespace {

using Transaction = ProtocolTest;

// One row per operation that goes through the command transaction.
// style: A, ':' (A with "label:get"), B, C, D, M (set mac), P (data flash piece), '-' none.
// check: p plain, a expected after, i expected inside, b both, s skipped.
// status: R reported, F fails, '-' not read.
struct Row {
  // The table index the command is looked up by, through command_descriptor and
  // transaction_params.
  uint32_t index;
  // Appears in the failure and checksum lines.
  const char* name;
  // Appears in the traces; it differs from name for temp_control and update_firmware.
  const char* label;
  char style;
  char check;
  // The number printed after "line" when the exchange fails.
  int tag;
  // Expected in the port's log as S followed by this value.
  uint32_t settle;
  // Response bytes kept. A 0 means write-only, which skips the echo, the response trace and the
  // status case.
  uint32_t kept;
  char status;
  char status_dump;  // k kept bytes, h header, '-' none
};

// The expectations must agree with each row's parameters in the command table, so a change there
// shows up as a failure here.
const Row kRows[] = {
    {0, "led_control", "led_control", 'B', 'p', 3782, 100, 10, 'R', '-'},
    {1, "beep_control", "beep_control", 'B', 'p', 3854, 100, 9, 'R', '-'},
    {2, "fan_control", "fan_control", 'B', 'p', 3691, 100, 39, 'R', '-'},
    {3, "temp_control", "temp control", 'B', 'p', 3606, 100, 15, 'R', '-'},
    {4, "get_mac_address", "get_mac_address", 'A', 'a', 1913, 100, 14, 'R', 'k'},
    {5, "set_mac_address", "set_mac_address", 'M', 'i', 2550, 200, 14, 'R', 'k'},
    {6, "get_fw_info", "get_fw_info", 'A', 'p', 2617, 100, 17, 'R', 'k'},
    {7, "update_boot_flag", "update_boot_flag", 'B', 'p', 2690, 100, 8, 'R', '-'},
    {8, "update_sn", "update_sn", 'B', 'p', 2758, 200, 21, 'R', '-'},
    {9, "clear_disk_status", "clear_disk_status", 'A', 'p', 1980, 100, 8, 'R', 'h'},
    {10, "write_disk_status", "write_disk_status", 'A', 'p', 2051, 100, 8, 'R', 'h'},
    {12, "update_config", "update_config", ':', 'p', 1770, 100, 8, 'R', '-'},
    {13, "update_firmware", "update_firmware[APROM]", ':', 'p', 1125, 10000, 17, 'R', '-'},
    {14, "update_continue", "update_continue", '-', 'p', 919, 100, 64, '-', '-'},
    {15, "get_sn", "get_sn", 'A', 'p', 3041, 100, 21, 'R', 'k'},
    {16, "reset_target", "reset_target", 'A', 's', 3530, 100, 0, '-', '-'},
    {17, "firmware_version", "firmware_version", 'A', 'p', 1833, 100, 16, 'R', '-'},
    {18, "run_ldrom", "run_ldrom", 'A', 's', 783, 100, 0, '-', '-'},
    {19, "get_flashmode", "get_flashmode", 'A', 'p', 853, 100, 9, 'F', 'k'},
    {20, "get_deviceID", "get_deviceID", 'A', 'p', 635, 100, 15, 'F', 'k'},
    {21, "get_capability", "get_capability", 'A', 'p', 462, 100, 12, 'F', 'k'},
    {22, "run_aprom", "run_aprom", 'A', 's', 709, 100, 0, '-', '-'},
    {25, "ipaddr_get", "ipaddr_get", 'A', 'p', 2898, 100, 12, 'R', 'k'},
    {26, "message_get", "message_get", 'A', 'p', 2971, 100, 40, 'R', 'k'},
    {27, "netdev_login", "netdev_login", 'A', 'b', 280, 100, 64, 'F', '-'},
    {28, "netdev_change_username", "netdev_change_username", 'A', 'b', 341, 100, 64, 'F', '-'},
    {29, "netdev_change_password", "netdev_change_password", 'A', 'b', 402, 100, 64, 'F', '-'},
    {30, "device_msg", "device_msg", 'A', 'b', 4050, 100, 64, 'F', '-'},
    {31, "update_alias", "update_alias", 'B', 'p', 2832, 200, 18, 'R', '-'},
    {32, "write_raid_status", "write_raid_status", 'A', 'p', 2124, 100, 64, 'R', 'h'},
    {33, "write_pcie_info", "write_pcie_info", 'A', 'p', 2196, 100, 64, 'R', 'h'},
    {34, "write_disk_model", "write_disk_model", 'A', 'p', 2267, 100, 64, 'R', 'h'},
    {35, "write_disk_sn", "write_disk_sn", 'A', 'p', 2338, 100, 64, 'R', 'h'},
    {36, "write_disk_info", "write_disk_info", 'A', 'p', 2409, 100, 64, 'R', 'h'},
    {37, "write_raid_info", "write_raid_info", 'A', 'p', 2480, 100, 64, 'R', 'h'},
    {38, "update_dataflash", "update_dataflash", 'D', 'p', 1446, 1000, 8, 'R', '-'},
    {39, "get_dataflash", "get_dataflash", 'P', 'p', 1248, 200, 64, 'F', '-'},
    {40, "get_oem", "get_oem", 'B', 'p', 3129, 100, 26, 'R', 'k'},
    {41, "update_oem", "update_oem", 'B', 'p', 3219, 100, 26, 'R', 'k'},
    {42, "get_port_info", "get_port_info", 'B', 'p', 3307, 100, 64, 'R', 'k'},
    {43, "set_update_target", "set_update_target", 'D', 'p', 1587, 100, 8, 'R', '-'},
    {44, "get_update_target", "get_update_target", 'B', 'p', 1694, 100, 40, 'R', 'k'},
    {45, "update_product_name", "update_product_name", 'C', 'p', 4136, 100, 24, 'R', '-'},
    {46, "get_product_name", "get_product_name", 'C', 'p', 4202, 100, 24, 'R', 'k'},
    {47, "get_raid_index", "get_raid_index", 'C', 'p', 4282, 100, 40, 'R', 'k'},
    {48, "get_raid_info", "get_raid_info", 'C', 'p', 4367, 100, 44, 'R', 'k'},
    {49, "get_raid_status", "get_raid_status", 'C', 'p', 4475, 100, 21, 'R', 'k'},
    {50, "get_pcie_info", "get_pcie_info", 'C', 'p', 4585, 100, 11, 'R', 'k'},
    {51, "get_disk_status", "get_disk_status", 'C', 'p', 4686, 100, 11, 'R', 'k'},
    {52, "get_disk_model", "get_disk_model", 'C', 'p', 4773, 100, 50, 'R', 'k'},
    {53, "get_disk_sn", "get_disk_sn", 'C', 'p', 4859, 100, 30, 'R', 'k'},
    {54, "get_disk_info", "get_disk_info", 'C', 'p', 4945, 100, 48, 'R', 'k'},
};

// Formats one string and one number into 160 bytes; snprintf cuts off anything longer.
std::string format(const char* f, const char* s, unsigned n) {
  char b[160];
  std::snprintf(b, sizeof b, f, s, n);
  return b;
}

// Request headings always report 64 because the whole frame is sent. Trailing spaces must match
// exactly, since lines() splits only on newlines.
std::string request_trace(const Row& r) {
  switch (r.style) {
    case 'A':
    case ':':
      return format("%s:to MCU data len:%u,to MCU data: ", r.label, 64);
    case 'B':
      return format("%s:to MCU data len:%u, to MCU data: ", r.label, 64);
    case 'C':
      return format("%s:data %u Bytes to MCU: ", r.label, 64);
    case 'D':
      return format("%s :to MCU data length:%u, data: ", r.label, 64);
    case 'M':
      // Fixed text, with no label.
      return "update mac address command:";
    case 'P':
      return "send data:";
    default:
      return "";
  }
}

// Response headings report the kept length; 'P' and '-' rows print none.
std::string response_trace(const Row& r) {
  switch (r.style) {
    case 'A':
      return format("%s get MCU data length:%u,get data:", r.label, r.kept);
    case ':':
    case 'D':
      return format("%s:get MCU data length:%u,get data:", r.label, r.kept);
    case 'B':
      return format("%s get MCU data length:%u, get data:", r.label, r.kept);
    case 'C':
      return format("%s get %u Bytes from MCU:", r.label, r.kept);
    case 'M':
      // Only the label is used; the 0 fills the unused argument.
      return format("%s read back:", r.label, 0);
    default:
      return "";
  }
}

// Rows with 's' never reach an echo check, because they keep nothing.
std::string checksum_line(const Row& r, uint16_t expected, uint16_t echo) {
  char b[160];
  switch (r.check) {
    case 'p':
      std::snprintf(b, sizeof b, "[Fail] check sum not match: %s\n", r.name);
      break;
    case 'a':
      std::snprintf(b, sizeof b, "[Fail] check sum not match[%x]: %s\n", expected, r.name);
      break;
    case 'i':
      std::snprintf(b, sizeof b, "[Fail] check sum[%x] not match: %s\n", expected, r.name);
      break;
    case 'b':
      std::snprintf(b, sizeof b, "[Fail] check sum<0x%04x != 0x%04x> not match: %s\n", expected,
                    echo, r.name);
      break;
    default:
      return "";
  }
  return b;
}

TransactionOptions options_for(const Row& r) {
  TransactionOptions o;
  // LED and fan rows have computed kept lengths. Without options.kept their transaction fails the
  // fit check.
  if (r.index == kLedControl || r.index == kFanControl) o.kept = r.kept;
  return o;
}

TEST_F(Transaction, MessagesPerOperation) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const CommandDescriptor& d = command_descriptor(r.index);
    const auto frame = testing::request_frame(d.group, d.code);
    const uint16_t sum = testing::byte_sum(frame);
    CommandExchange x;

    // Channel failure: the channel's line, then the operation's tag.
    port.expect({testing::legacy_request(0x4C, frame), {}, -1, -1});
    EXPECT_EQ(command_transaction(board, r.index, {}, x, options_for(r)),
              TransactionResult::kFailed);
    char fail[128];
    std::snprintf(
        fail, sizeof fail,
        r.index == kNetDevMsg ? "[Fail] : %s line %d\n" : "[Fail] read write: %s line %d\n", r.name,
        r.tag);
    EXPECT_EQ(console.take_out(),
              std::string("drv_read_write Failed to perform I2C transaction[W].\n") + fail);
    port.verify_done();

    // Echo mismatch; rows that keep nothing never look at an echo.
    const uint16_t wrong = sum ^ 0x8000;
    // Write-only rows are given no answer. The result is kDone with no output, because the echo is
    // never read.
    if (r.kept == 0) {
      port.expect({testing::legacy_request(0x4C, frame), {}, 0, -1});
    } else {
      testing::expect_legacy_exchange(port, frame, testing::mcu_answer(wrong, 0));
    }
    const TransactionResult mismatch = command_transaction(board, r.index, {}, x, options_for(r));
    if (r.kept == 0) {
      EXPECT_EQ(mismatch, TransactionResult::kDone);
      EXPECT_EQ(console.take_out(), "");
    } else {
      EXPECT_EQ(mismatch, TransactionResult::kFailed);
      EXPECT_EQ(console.take_out(), checksum_line(r, sum, wrong));
    }
    port.verify_done();

    // Verbose success: request trace, four dump lines, response trace; settle and pauses.
    console.set_verbose(true);
    port.clear_log();
    if (r.kept == 0) {
      port.expect({testing::legacy_request(0x4C, frame), {}, 0, -1});
    } else {
      testing::expect_legacy_exchange(port, frame, testing::mcu_answer(sum, 0));
    }
    EXPECT_EQ(command_transaction(board, r.index, {}, x, options_for(r)), TransactionResult::kDone);
    const auto out = lines(console.take_out());
    if (r.style == '-') {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_GE(out.size(), 5u);
      EXPECT_EQ(out[0], request_trace(r));
      if (r.kept != 0 && r.style != 'P') {
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(out[5], response_trace(r));
      } else {
        EXPECT_EQ(out.size(), 5u);
      }
    }
    // The log shows the settle value, a second T entry when a response is read, and S1000 for the
    // APROM update's pause after the exchange.
    std::string log = "T S" + std::to_string(r.settle);
    if (r.kept != 0) log += " T";
    if (r.index == kUpdateAprom) log += " S1000";
    EXPECT_EQ(port.log(), log);
    port.verify_done();
    console.set_verbose(false);

    // Nonzero status.
    if (r.kept == 0) continue;
    board.outcome = {};
    testing::expect_legacy_exchange(port, frame, testing::mcu_answer(sum, 1));
    const TransactionResult status = command_transaction(board, r.index, {}, x, options_for(r));
    // Rows whose status is not read return kDone even for status 1.
    if (r.status == '-') {
      EXPECT_EQ(status, TransactionResult::kDone) << "no status word in this response";
      continue;
    }
    ASSERT_EQ(status, TransactionResult::kNonzeroStatus);
    EXPECT_EQ(x.status, 1u);
    console.set_verbose(true);
    // Reported rows give 0 and flag the outcome; failing rows give -1 and leave it clear.
    EXPECT_EQ(nonzero_status_result(board, r.index, x), r.status == 'R' ? 0 : -1);
    console.set_verbose(false);
    EXPECT_EQ(board.outcome.nonzero_status_reported, r.status == 'R');
    // Kept bytes at 16 per line, rounded up, for 'k' (kept 14 gives 1 line, kept 40 gives 3), one
    // header line for 'h', and none otherwise.
    const size_t dump_lines = r.status_dump == 'k' ? (r.kept + 15) / 16 : r.status_dump == 'h';
    EXPECT_EQ(lines(console.take_out()).size(), dump_lines);
    port.verify_done();
  }
}

TEST_F(Transaction, FrameCarriesParamAndPayload_ChecksumInTheExchange) {
  const std::vector<uint8_t> payload = {0x00, 0x00, 0x2F, 0xA8, 0x00, 0x00, 0x2F, 0xDF};
  // Parameter word 218 is 0xDA, which the frame carries at byte 2.
  const auto frame = testing::request_frame(0x00, 0xC4, payload, 218);
  EXPECT_EQ(frame[2], 0xDA);
  const uint16_t sum = testing::byte_sum(frame);
  testing::expect_legacy_exchange(port, frame, testing::mcu_answer(sum, 0));
  CommandExchange x;
  TransactionOptions options;
  options.param = 218;
  EXPECT_EQ(command_transaction(board, kGetDataFlash, payload, x, options),
            TransactionResult::kDone);
  EXPECT_EQ(x.checksum, sum);
  // get_dataflash keeps the whole 64-byte frame.
  EXPECT_EQ(x.kept, 64u);
}

TEST_F(Transaction, LastPiece_SecondTagAndNoRequestTrace) {
  console.set_verbose(true);
  // Expects the second tag, 1307 rather than the table's 1248, and no request trace even in
  // verbose mode; this row's style prints no response heading either.
  port.expect({testing::legacy_request(0x4C, testing::request_frame(0x00, 0xC4)), {}, -1, -1});
  CommandExchange x;
  TransactionOptions last;
  last.last_piece = true;
  EXPECT_EQ(command_transaction(board, kGetDataFlash, {}, x, last), TransactionResult::kFailed);
  EXPECT_EQ(console.take_out(),
            "drv_read_write Failed to perform I2C transaction[W].\n"
            "[Fail] read write: get_dataflash line 1307\n");
}

TEST_F(Transaction, SwappedEcho_Fails) {
  // FW_VERSION sums to 0x00A6; an MCU that swaps the bytes answers 0xA600.
  expect_command(0x00, 0xA6, 0, {}, {}, 0xA600);
  CommandExchange x;
  EXPECT_EQ(command_transaction(board, kFwVersion, {}, x), TransactionResult::kFailed);
  EXPECT_EQ(console.take_out(), "[Fail] check sum not match: firmware_version\n");
}

TEST_F(Transaction, StatusIsBigEndian) {
  // Read big-endian, this status stays 16777216 rather than becoming 1.
  expect_command(0x00, 0xE3, 0x01000000, {});
  CommandExchange x;
  EXPECT_EQ(command_transaction(board, kGetSn, {}, x), TransactionResult::kNonzeroStatus);
  EXPECT_EQ(x.status, 16777216u);
}

TEST_F(Transaction, BadInput_RefusedBeforeSending) {
  CommandExchange x;
  // One byte more than the 60 the request frame has room for.
  const std::vector<uint8_t> big(61, 1);
  TransactionOptions fans;
  fans.kept = 23 + 4 * 12;  // twelve fans do not fit a frame
  EXPECT_EQ(command_transaction(board, kGetOemData, big, x), TransactionResult::kFailed);
  EXPECT_EQ(command_transaction(board, kFanControl, {}, x, fans), TransactionResult::kFailed);
  EXPECT_EQ(command_transaction(board, kFanControl, {}, x), TransactionResult::kFailed);
  // kReserved is refused as a reserved row, and kCommandCount as out of range.
  EXPECT_EQ(command_transaction(board, kReserved, {}, x), TransactionResult::kFailed);
  EXPECT_EQ(command_transaction(board, kCommandCount, {}, x), TransactionResult::kFailed);
  EXPECT_EQ(console.take_out(),
            "get_oem: 61 parameter bytes do not fit the request frame (at most 60)\n"
            "fan_control: 71 response bytes do not fit a frame\n"
            "fan_control: 65 response bytes do not fit a frame\n"
            "no command transaction for table index 11\n"
            "no command transaction for table index 55\n");
  // Every refusal comes before the channel is used, so the port logs nothing.
  EXPECT_EQ(port.log(), "");
}

}  // namespace
}  // namespace kvx
