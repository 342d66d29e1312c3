#include "protocol/control_ops.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/verbose.h"
#include "protocol/board_fields.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "protocol/transaction.h"

namespace kvx {

FanState& fan_state() {
  static thread_local FanState state;
  return state;
}

namespace {

// Request payload: the LED states follow a constant 1.
constexpr uint8_t kLedSet = 1;
constexpr size_t kLedStates = 8;  // response offset of LED 0, one byte per LED

constexpr size_t kBeepOperation = 0;  // argument offset: 0 get, 1 set
constexpr uint8_t kBeepGet = 0;
constexpr size_t kBeepState = 8;

// Fan response: counts, then one little-endian speed per supported fan, then the settings.
constexpr size_t kFanSupported = 8;
constexpr size_t kFanInstalled = 10;
constexpr size_t kFanSpeeds = 12;
constexpr size_t kFanSpeedWidth = 4;
constexpr size_t kFanManualAfter = 0;  // offsets after the last speed
constexpr size_t kFanModeAfter = 4;
constexpr size_t kFanLowAfter = 5;
constexpr size_t kFanHighAfter = 6;
constexpr size_t kFanSettingsWidth = 7;
constexpr uint32_t kFanKeptExtra = 15;  // kept beyond the header and the speeds
// Fans whose speeds and settings fit in one frame.
constexpr uint16_t kFanFramedMax = (kFrameBytes - kFanSpeeds - kFanSettingsWidth) / kFanSpeedWidth;
static_assert(kFanFramedMax == 11);
// Speeds that fit in a frame when the settings do not.
constexpr uint16_t kFanSpeedsInFrame = (kFrameBytes - kFanSpeeds) / kFanSpeedWidth;

constexpr size_t kTempValue = 8, kTempLow = 9, kTempHigh = 10, kTempRemote = 11, kTempSensor = 12;

constexpr size_t kTestFrameBytes = kReqPayload + kTestWordWidth;
static_assert(kTestFrameBytes == 12);
constexpr size_t kTestReadDumpBytes = 12;

void report_invalid_with_data(uint32_t, const CommandExchange& x) {
  console_printf("invalid status\n");
  console_printf("data:%x\n", x.response[kRspPayload]);
}

// Never more than a frame, whatever count the board reported before.
uint32_t fan_kept_length(uint32_t index, uint16_t fans) {
  const uint32_t kept =
      command_descriptor(index).response_length + kFanSpeedWidth * uint32_t{fans} + kFanKeptExtra;
  return std::min<uint32_t>(kFrameBytes, kept);
}

}  // namespace

int32_t led_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  // Only the states go out, in the order typed; the LED numbers are not sent.
  const size_t leds = args.size() / 2;
  std::array<uint8_t, kReqPayloadRoom> payload{};
  if (leds + 1 > payload.size()) {
    console_printf("%s: %zu LED states do not fit the request frame\n",
                   transaction_params(index).name, leds);
    return -1;
  }
  payload[0] = kLedSet;
  for (size_t k = 0; k < leds; ++k) payload[1 + k] = args[2 * k + 1];
  CommandExchange x;
  TransactionOptions options;
  options.kept = command_descriptor(index).response_length + static_cast<uint32_t>(leds);
  if (auto done = run_exchange(handle, index, std::span(payload).first(1 + leds), x,
                               report_invalid_with_data, options)) {
    return *done;
  }
  console_printf("led status:\n");
  for (size_t k = 0; k < leds; ++k) {
    console_printf("%s ", x.response[kLedStates + k] == 1 ? "ON" : "OFF");
  }
  console_printf("\n");
  return 0;
}

int32_t beep_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(handle, index, args, x, report_invalid_with_data)) return *done;
  if (x.request[kReqPayload + kBeepOperation] != kBeepGet) return 0;
  console_printf((x.response[kBeepState] & 1) ? "beep alarming\n" : "beep mute\n");
  return 0;
}

int32_t fan_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  TransactionOptions options;
  options.kept = fan_kept_length(index, fan_state().known_fan_count);
  const StatusReport report = [](uint32_t, const CommandExchange&) {
    console_printf("invalid status\n");
  };
  if (auto done = run_exchange(handle, index, args, x, report, options)) return *done;

  const uint8_t fans = x.response[kFanSupported];
  fan_state().known_fan_count = fans;
  console_printf("FAN status:\n");
  console_printf("supported FANs:%d\n", fans);
  console_printf("installed FANs:%d\n", x.response[kFanInstalled]);
  console_printf("FANs SPEED\n");
  // A count past what a frame can carry: the speeds that are in the frame, and how many are not;
  // the settings would lie beyond the frame.
  const bool framed = fans <= kFanFramedMax;
  const uint16_t shown = framed ? fans : kFanSpeedsInFrame;
  for (uint16_t i = 0; i < shown; ++i) {
    console_printf("%d ", static_cast<int32_t>(load_le32(x.response, kFanSpeeds + 4 * i)));
  }
  console_printf("\n");
  if (!framed) {
    console_printf("FANs not shown:%d\n", fans - shown);
    return 0;
  }
  const size_t settings = kFanSpeeds + kFanSpeedWidth * fans;
  console_printf("FAN Manual Control speed:");
  console_printf("%d\n", static_cast<int32_t>(load_le32(x.response, settings + kFanManualAfter)));
  console_printf("FAN mode:");
  console_printf("%s\n", x.response[settings + kFanModeAfter] != 0 ? "MANUAL" : "AUTO");
  console_printf("FAN LOW speed:");
  console_printf("%d\n", x.response[settings + kFanLowAfter]);
  console_printf("FAN HIGH speed:");
  console_printf("%d\n", x.response[settings + kFanHighAfter]);
  return 0;
}

int32_t temp_control(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange& r) {
    console_printf("invalid status:%d\n", static_cast<int32_t>(r.status));
  };
  if (auto done = run_exchange(handle, index, args, x, report)) return *done;
  console_printf("temperature : %d\n", x.response[kTempValue]);
  console_printf("temperature threshold low : %d\n", x.response[kTempLow]);
  console_printf("temperature threshold high : %d\n", x.response[kTempHigh]);
  console_printf("remote temperature : %d\n", x.response[kTempRemote]);
  console_printf((x.response[kTempSensor] & 1) ? "sensor selection 2nd sensor\n"
                                               : "sensor selection 1st sensor\n");
  return 0;
}

int32_t update_config(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  const StatusReport report = [](uint32_t, const CommandExchange& r) {
    console_printf("update configure:%s\n", not_supported_or_error(r.status, kNotSupportCaps));
  };
  if (auto done = run_exchange(handle, index, args, x, report)) return *done;
  console_printf("update configure OK\n");
  return 0;
}

int32_t reset_target(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  // Nothing is read back, so there is no status to report.
  const StatusReport report = [](uint32_t, const CommandExchange&) {};
  if (auto done = run_exchange(handle, index, args, x, report)) return *done;
  console_printf("Reset OK\n");
  return 0;
}

int32_t run_test_write(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  const CommandDescriptor& d = command_descriptor(index);
  std::array<uint8_t, kTestFrameBytes> frame{};
  frame[kReqGroup] = d.group;
  frame[kReqCode] = d.code;
  frame[kReqParamLow] = static_cast<uint8_t>(d.param & 0xFF);
  frame[kReqParamHigh] = static_cast<uint8_t>(d.param >> 8);
  const size_t text = std::min(args.size(), kTestWordWidth);
  std::copy_n(args.begin(), text, frame.begin() + kReqPayload);
  // The row's request length, never more than the frame built here.
  const uint32_t length = std::min<uint32_t>(d.request_length, kTestFrameBytes);
  if (verbose()) {
    console_printf("%s data len %d to MCU: \n", transaction_params(index).name,
                   static_cast<int>(length));
    hex_dump(std::span<const uint8_t>(frame).first(length));
  }
  const uint16_t default_delay = 0;
  // A test write reports nothing of its own: the read that follows tells what arrived.
  (void)drv_read_write(handle, length, frame.data(), 0, nullptr, &default_delay);
  return 0;
}

int32_t run_test_read(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  const TransactionParams& p = transaction_params(index);
  const uint32_t length =
      std::min<uint32_t>(command_descriptor(index).response_length, kFrameBytes);
  Frame buffer{};
  uint32_t returned = 0;
  const int32_t rc = drv_read(handle, length, buffer.data(), &returned);
  if (verbose()) {
    console_printf("%s get MCU data length %d \n", p.name, static_cast<int>(length));
    hex_dump(std::span<const uint8_t>(buffer).first(kTestReadDumpBytes));
  }
  if (rc < 0) {
    console_printf("[Fail] read write: %s line %d\n", p.name, p.failure_tag);
    return -1;
  }
  // What the dump shows past the delivered bytes is the cleared buffer, not the board's answer.
  if (returned < length) outcome_state().short_read = true;
  return 0;
}

}  // namespace kvx
