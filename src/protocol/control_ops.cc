/*
 * Each control operation turns its argument bytes into a request, exchanges it with the MCU
 * through run_exchange, and turns fixed offsets of the kept response into a record that report
 * prints. run_exchange gets a status callback from each operation, and for LED and fan also a kept
 * response length. When run_exchange returns a value, that value is the operation's result and
 * nothing is decoded. Fan control stores the fan count it reads in board.fans, so the next fan
 * command sizes its kept length from it. The test write and test read skip run_exchange and call
 * the driver directly, and control_operations pairs each function with its table row.
 */
#include "protocol/control_ops.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/board_fields.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// Request payload: the LED states follow a constant 1.
constexpr uint8_t kLedSet = 1;
constexpr size_t kLedStates = 8;  // response offset of LED 0, one byte per LED

constexpr size_t kBeepOperation = 0;  // argument offset: 0 get, 1 set
// Response byte whose bit 0 tells whether the beeper is alarming; it is only read for a get.
constexpr size_t kBeepState = 8;

// Fan response: counts, then one little-endian speed per supported fan, then the settings.
constexpr size_t kFanSupported = 8;
// Fan i's speed is the four-byte word at kFanSpeeds + kFanSpeedWidth * i.
constexpr size_t kFanInstalled = 10;
constexpr size_t kFanSpeeds = 12;
constexpr size_t kFanSpeedWidth = 4;
// For two fans the settings begin at 12 + 4 * 2 = 20: manual speed at 20 to 23, mode at 24, low at
// 25, high at 26.
constexpr size_t kFanManualAfter = 0;  // offsets after the last speed
constexpr size_t kFanModeAfter = 4;
constexpr size_t kFanLowAfter = 5;
constexpr size_t kFanHighAfter = 6;
constexpr size_t kFanSettingsWidth = 7;
// Added to the row's response length and to four bytes per known fan to give the kept length;
// fan_kept_length clamps the sum to one frame.
constexpr uint32_t kFanKeptExtra = 15;  // kept beyond the header and the speeds
// Fans whose speeds and settings fit in one frame.
constexpr uint16_t kFanFramedMax = (kFrameBytes - kFanSpeeds - kFanSettingsWidth) / kFanSpeedWidth;
// Eleven fans need 12 + 44 + 7 = 63 bytes; one more fan's speed would push the settings past the
// frame.
static_assert(kFanFramedMax == 11);
// Ties the record's speed limit to the number of speeds that fit after the 12-byte header, the
// same expression as kFanSpeedsInFrame below.
static_assert(FanRecord::kMostSpeeds == (kFrameBytes - kFanSpeeds) / kFanSpeedWidth);
// Speeds that fit in a frame when the settings do not.
constexpr uint16_t kFanSpeedsInFrame = (kFrameBytes - kFanSpeeds) / kFanSpeedWidth;

// Response offsets of the five temperature bytes, each copied as a single byte into the record.
constexpr size_t kTempValue = 8, kTempLow = 9, kTempHigh = 10, kTempRemote = 11, kTempSensor = 12;

// Header plus one test word; the assertion pins this at 12 bytes, the frame the test write sends.
constexpr size_t kTestFrameBytes = kReqPayload + kTestWordWidth;
static_assert(kTestFrameBytes == 12);
// The test read dumps this many bytes of its zeroed buffer whatever length it asked for, so bytes
// past the answer show as 0.
constexpr size_t kTestReadDumpBytes = 12;

// Status callback shared by LED and beep: it prints the first response payload byte beside the
// message.
void report_invalid_with_data(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "invalid status\ndata:%x\n", x.response[kRspPayload]);
}

// Never more than a frame, whatever count the board reported before.
uint32_t fan_kept_length(uint32_t index, uint16_t fans) {
  const uint32_t kept =
      command_descriptor(index).response_length + kFanSpeedWidth * uint32_t{fans} + kFanKeptExtra;
  // A count of 14 would ask for 8 + 56 + 15 = 79 bytes; the clamp keeps one frame.
  return std::min<uint32_t>(kFrameBytes, kept);
}

}  // namespace

// Arguments are pairs of LED number and state, and an odd last byte is dropped by the halving. The
// request carries kLedSet followed by the states only. The record pairs each typed number and
// state with the byte the MCU reports at kLedStates + k.
int32_t led_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  // Only the states go out, in the order typed; the LED numbers are not sent.
  const size_t leds = args.size() / 2;
  std::array<uint8_t, kReqPayloadRoom> payload{};
  // The leading kLedSet byte takes one slot, so at most kReqPayloadRoom - 1 states fit; more are
  // refused before anything is sent.
  if (leds + 1 > payload.size()) {
    board.console().message(Severity::kError, "%s: %zu LED states do not fit the request frame\n",
                            transaction_params(index).name, leds);
    return -1;
  }
  payload[0] = kLedSet;
  // Odd argument positions hold the states: args {3, 1, 0, 0} send 1 then 0.
  for (size_t k = 0; k < leds; ++k) payload[1 + k] = args[2 * k + 1];
  CommandExchange x;
  TransactionOptions options;
  // One kept byte per LED beyond the row's response length, covering the states read at kLedStates
  // + k.
  options.kept = command_descriptor(index).response_length + static_cast<uint32_t>(leds);
  // run_exchange returns a value when the exchange failed, or when the status was not OK after the
  // callback printed it; that value becomes the result and the response is not read.
  if (auto done = run_exchange(board, index, std::span(payload).first(1 + leds), x,
                               report_invalid_with_data, options)) {
    return *done;
  }
  LedRecord r;
  r.count = leds;
  for (size_t k = 0; k < leds; ++k) {
    r.number[k] = args[2 * k];
    r.requested[k] = args[2 * k + 1];
    r.reported[k] = x.response[kLedStates + k];
  }
  report(board, r);
  return 0;
}

// The arguments go out unchanged. The record takes the operation and requested state back from the
// request frame, and only a get reads the response.
int32_t beep_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(board, index, args, x, report_invalid_with_data)) return *done;
  // Taken from the request frame as sent, so the record shows what went on the wire.
  const uint8_t operation = x.request[kReqPayload + kBeepOperation];
  report(board,
         BeeperRecord{.operation = operation,
                      .sent_state = x.request[kReqPayload + kBeepOperation + 1],
                      .alarming = operation == kBeepGet && (x.response[kBeepState] & 1) != 0});
  return 0;
}

// The kept length comes from the fan count stored by the previous fan command. A good answer
// refreshes that count, then speeds and, when they fit in the frame, the settings are decoded from
// fixed offsets.
int32_t fan_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  CommandExchange x;
  TransactionOptions options;
  // Sized before this answer is seen, from the count the last successful fan command stored.
  options.kept = fan_kept_length(index, board.fans.known_fan_count);
  // Unlike the LED and beep callback, this one prints no payload byte.
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "invalid status\n");
  };
  if (auto done = run_exchange(board, index, args, x, status, options)) return *done;

  const uint8_t fans = x.response[kFanSupported];
  // Reached only after a successful exchange: when run_exchange returns early, the stored count
  // stays as it was.
  board.fans.known_fan_count = fans;
  // A count past what a frame can carry: the speeds that are in the frame; the settings would lie
  // beyond the frame.
  FanRecord r;
  r.supported = fans;
  r.installed = x.response[kFanInstalled];
  // With eleven or fewer fans, the settings follow the speeds inside the frame. The choice rests
  // on the count alone, so settings beyond the kept length read back as 0, as the carried-count
  // test shows.
  r.settings_read = fans <= kFanFramedMax;
  // Fourteen fans: 13 speeds are shown and no settings.
  r.shown = r.settings_read ? fans : kFanSpeedsInFrame;
  for (size_t i = 0; i < r.shown; ++i) {
    // Fan 2 of the two-fan answer reads E8 03 00 00 at offset 16 as 1000.
    r.speed_rpm[i] = static_cast<int32_t>(load_le32(x.response, kFanSpeeds + kFanSpeedWidth * i));
  }
  if (r.settings_read) {
    // Settings start right after the last speed: 12 + 4 * 2 = 20 for two fans.
    const size_t settings = kFanSpeeds + kFanSpeedWidth * fans;
    r.manual_speed = static_cast<int32_t>(load_le32(x.response, settings + kFanManualAfter));
    r.manual_mode = x.response[settings + kFanModeAfter] != 0;
    r.low_speed = x.response[settings + kFanLowAfter];
    r.high_speed = x.response[settings + kFanHighAfter];
  }
  report(board, r);
  return 0;
}

// Arguments go out unchanged. A good answer is five bytes at offsets 8 to 12, copied into the
// record; a refused one prints its status number.
int32_t temp_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange& r) {
    status_message(console, i, "invalid status:%d\n", static_cast<int32_t>(r.status));
  };
  if (auto done = run_exchange(board, index, args, x, status)) return *done;
  report(board, TemperatureRecord{.temperature_c = x.response[kTempValue],
                                  .threshold_low_c = x.response[kTempLow],
                                  .threshold_high_c = x.response[kTempHigh],
                                  .remote_temperature_c = x.response[kTempRemote],
                                  .sensor_byte = x.response[kTempSensor]});
  return 0;
}

// Sends the arguments as they are. A refused status prints through not_supported_or_error, and
// success reports the sent bytes as a configuration record.
int32_t update_config(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange& r) {
    status_message(console, i, "update configure:%s\n",
                   not_supported_or_error(r.status, kNotSupportCaps));
  };
  if (auto done = run_exchange(board, index, args, x, status)) return *done;
  report(board, sent_record(args, SentRecord::Taken::kConfigured));
  return 0;
}

// A failed write still returns the run_exchange result; otherwise the sent bytes are reported as a
// reset.
int32_t reset_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  CommandExchange x;
  // Nothing is read back, so there is no status to report.
  const StatusReport status = [](Console&, uint32_t, const CommandExchange&) {};
  if (auto done = run_exchange(board, index, args, x, status)) return *done;
  report(board, sent_record(args, SentRecord::Taken::kReset));
  return 0;
}

// Builds its own frame: the row's group and code header, then up to kTestWordWidth argument bytes.
// Extra bytes are dropped and missing ones stay 0.
int32_t run_test_write(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  const CommandDescriptor& d = command_descriptor(index);
  std::array<uint8_t, kTestFrameBytes> frame{};
  put_request_header(std::span(frame).first<kReqPayload>(), d.group, d.code);
  const size_t text = std::min(args.size(), kTestWordWidth);
  std::copy_n(args.begin(), text, frame.begin() + kReqPayload);
  // The row's request length, never more than the frame built here.
  const uint32_t length = std::min<uint32_t>(d.request_length, kTestFrameBytes);
  if (board.console().verbose()) {
    board.console().print("%s data len %d to MCU: \n", transaction_params(index).name,
                          static_cast<int>(length));
    // Shows exactly the bytes that go out.
    hex_dump(board.console(), std::span<const uint8_t>(frame).first(length));
  }
  const uint16_t default_delay = 0;
  // A test write reports nothing of its own: the read that follows tells what arrived.
  (void)drv_read_write(board, length, frame.data(), 0, nullptr, &default_delay);
  // Only the argument bytes copied into the frame are reported.
  report_as(board, index, sent_record(args.first(text), SentRecord::Taken::kSilent));
  return 0;
}

// Reads the row's response length, capped at a frame, into a zeroed buffer. Verbose mode dumps
// before the result is checked, so a failed read is dumped too.
int32_t run_test_read(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  const TransactionParams& p = transaction_params(index);
  const uint32_t length =
      std::min<uint32_t>(command_descriptor(index).response_length, kFrameBytes);
  Frame buffer{};
  uint32_t returned = 0;
  const int32_t rc = drv_read(board, length, buffer.data(), &returned);
  if (board.console().verbose()) {
    board.console().print("%s get MCU data length %d \n", p.name, static_cast<int>(length));
    hex_dump(board.console(), std::span<const uint8_t>(buffer).first(kTestReadDumpBytes));
  }
  // A driver failure returns before anything is reported.
  if (rc < 0) {
    board.console().message(Severity::kError, "[Fail] read write: %s line %d\n", p.name,
                            p.failure_tag);
    return -1;
  }
  // Reported before the count checks, so a short or empty answer is still printed.
  report_as(board, index, TestReadRecord{buffer, length, returned});
  // What the dump shows past the delivered bytes is the cleared buffer, not the board's answer:
  // the read did not do what was asked.
  if (returned == 0) {
    board.console().message(Severity::kError, "%s: no answer from the MCU\n", p.name);
    return -1;
  }
  // A partial answer fails even though its bytes were already reported.
  if (returned < length) {
    board.console().message(Severity::kError, "%s: short answer, %d of %d bytes\n", p.name,
                            static_cast<int>(returned), static_cast<int>(length));
    return -1;
  }
  return 0;
}

std::span<const OperationRow> control_operations() {
  // Each row pairs a command index with the common wrapper around its function; the static array
  // outlives every span returned.
  static constexpr OperationRow kRows[] = {
      {kLedControl, common<led_control>},     {kBeepControl, common<beep_control>},
      {kFanControl, common<fan_control>},     {kTempControl, common<temp_control>},
      {kUpdateConfig, common<update_config>}, {kReset, common<reset_target>},
      {kSimpleWrite, common<run_test_write>}, {kSimpleRead, common<run_test_read>},
  };
  return kRows;
}

}  // namespace kvx
