#include <algorithm>

#include "platform/bytes.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

// The board's own devices. Settings arrive as one byte each after a sub-command byte; every
// answer reports the state after the change.
namespace {
constexpr size_t kOperation = kReqPayload;  // sub-command
constexpr size_t kValues = kReqPayload + 1;

constexpr uint8_t kGet = 0;
constexpr uint8_t kSet = 1;

enum FanCommand : uint8_t {
  kFanGetSpeed = 0,
  kFanSetSpeed = 1,
  kFanGetCountAndSettings = 2,
  kFanSetMode = 3,
  kFanSetLowHigh = 4,
};

// Fan answer: counts, one little-endian speed per fan, then the settings.
constexpr size_t kFanSupported = 8;
constexpr size_t kFanInstalled = 10;
constexpr size_t kFanSpeeds = 12;
constexpr size_t kFanSettingsWidth = 7;
// As many fans as one frame can report together with the settings.
constexpr uint8_t kFanFramedMax = (kFrameSize - kFanSpeeds - kFanSettingsWidth) / 4;
static_assert(kFanFramedMax == 11);
constexpr uint32_t kAutoRpm = 3000;
constexpr uint32_t kRpmPerManualStep = 50;
constexpr uint32_t kRpmSpread = 10;  // fans never turn exactly alike

constexpr size_t kTempValue = 8, kTempLow = 9, kTempHigh = 10, kTempRemote = 11, kTempSensor = 12;

/// The fan count the board's data flash reports, as far as a frame can carry it.
uint8_t fan_count(const Board& board) {
  const dflash::Variant& v = chip_variant(board.chip);
  const size_t at = v.config_offset + v.fields->fan_count;
  const uint8_t stored = at < board.image.size() ? board.image[at] : 0;
  return std::min(stored, kFanFramedMax);
}

uint32_t handle_led_control(McuContext& c) {
  DeviceState& d = c.board.devices;
  const uint8_t op = c.request[kOperation];
  if (op != kGet && op != kSet) return kStatusNotSupported;
  // The frame does not say how many states it carries: its zero fill turns the rest off.
  if (op == kSet) {
    for (size_t k = 0; k < kLedCount; ++k) d.leds[k] = c.request[kValues + k] == 1 ? 1 : 0;
    c.devices_changed = true;
  }
  std::copy(d.leds.begin(), d.leds.end(), c.response.begin() + kRspPayload);
  return kStatusOk;
}

uint32_t handle_beep_control(McuContext& c) {
  DeviceState& d = c.board.devices;
  const uint8_t op = c.request[kOperation];
  if (op != kGet && op != kSet) return kStatusNotSupported;
  if (op == kSet) {
    d.beeper = c.request[kValues] != 0 ? 1 : 0;
    c.devices_changed = true;
  }
  c.response[kRspPayload] = d.beeper;
  return kStatusOk;
}

uint32_t handle_fan_control(McuContext& c) {
  DeviceState& d = c.board.devices;
  switch (c.request[kOperation]) {
    case kFanGetSpeed:
    case kFanGetCountAndSettings:
      break;
    case kFanSetSpeed:
      d.fan_manual_speed = c.request[kValues];
      c.devices_changed = true;
      break;
    case kFanSetMode:
      d.fan_mode = c.request[kValues];
      c.devices_changed = true;
      break;
    case kFanSetLowHigh:
      d.fan_low_speed = c.request[kValues];
      d.fan_high_speed = c.request[kValues + 1];
      c.devices_changed = true;
      break;
    default:
      return kStatusNotSupported;
  }
  const uint8_t fans = fan_count(c.board);
  c.response[kFanSupported] = fans;
  c.response[kFanInstalled] = fans;
  const bool manual = d.fan_mode != 0;
  for (uint32_t i = 0; i < fans; ++i) {
    const uint32_t base = manual ? d.fan_manual_speed * kRpmPerManualStep : kAutoRpm;
    (void)store_le32(c.response, kFanSpeeds + 4 * i, base + kRpmSpread * i);
  }
  const size_t settings = kFanSpeeds + 4 * size_t{fans};
  (void)store_le32(c.response, settings, d.fan_manual_speed);
  c.response[settings + 4] = d.fan_mode;
  c.response[settings + 5] = d.fan_low_speed;
  c.response[settings + 6] = d.fan_high_speed;
  return kStatusOk;
}

uint32_t handle_temp_control(McuContext& c) {
  DeviceState& d = c.board.devices;
  const uint8_t op = c.request[kOperation];
  if (op != kGet && op != kSet) return kStatusNotSupported;
  if (op == kSet) {
    d.temp_low = c.request[kValues];
    d.temp_high = c.request[kValues + 1];
    d.sensor = c.request[kValues + 2];
    d.warning = c.request[kValues + 3];
    d.alarm = c.request[kValues + 4];
    c.devices_changed = true;
  }
  c.response[kTempValue] = d.temperature;
  c.response[kTempLow] = d.temp_low;
  c.response[kTempHigh] = d.temp_high;
  c.response[kTempRemote] = d.remote_temperature;
  c.response[kTempSensor] = d.sensor;
  return kStatusOk;
}

// The board takes its data flash configuration as it stands; nothing to report.
uint32_t handle_update_config(McuContext&) {
  return kStatusOk;
}

// A loopback for testing the bus: the frame is kept and answered as it came, so a plain read
// returns it.
uint32_t handle_simple_write(McuContext& c) {
  DeviceState& d = c.board.devices;
  std::copy_n(c.request.begin(), kTestFrameWidth, d.test_frame.begin());
  std::copy(d.test_frame.begin(), d.test_frame.end(), c.response.begin());
  c.devices_changed = true;
  c.raw_answer = true;
  return kStatusOk;
}

// clang-format off
constexpr McuRoute kRoutes[] = {
    {cmd::kLedControl, handle_led_control},
    {cmd::kBeepControl, handle_beep_control},
    {cmd::kFanControl, handle_fan_control},
    {cmd::kTempControl, handle_temp_control},
    {cmd::kUpdateConfig, handle_update_config},
    {{kGroupBoard, 0x30, "SIMPLE WRITE"}, handle_simple_write},
};
// clang-format on
static_assert(routes_unique(kRoutes));

}  // namespace

RouteTable control_routes() {
  return kRoutes;
}

}  // namespace kvx::sim
