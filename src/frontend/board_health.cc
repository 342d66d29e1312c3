/*
 * Reads one board's health: it selects and opens the board, sends each query through ask, which
 * keeps the board's last MCU status, and closes the board. The device ID goes first and decides
 * whether the board is up. The chip field is read from data flash at each variant's place, with
 * its MCU status set aside. Fans, beeper and, with limits, temperature follow.
 */
#include "frontend/board_health.h"

#include <algorithm>
#include <array>
#include <variant>

#include "channel/device_channel.h"
#include "dataflash/layout.h"
#include "frontend/identity_json.h"
#include "platform/bytes.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/identity_ops.h"
#include "protocol/report.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"

// Every query a metrics run sends a board lives here.

namespace kvx {

namespace {

// Where each chip variant keeps the controller chip field in its data flash. An M054 image ends
// before the M487's field, so the M487's place is asked first.
constexpr uint32_t kM487ChipIdAt =
    static_cast<uint32_t>(dflash::kM487ConfigOffset + dflash::kM487Fields.chip_id);
constexpr uint32_t kM054ChipIdAt =
    static_cast<uint32_t>(dflash::kM054ConfigOffset + dflash::kM054Fields.chip_id);
// Keeps a read at the M487 place wholly past an M054 image's end, so that read cannot succeed on
// an M054.
static_assert(kM487ChipIdAt >= dflash::kM054ImageSize);
constexpr size_t kChipIdWidth = 4;

// Runs one operation and takes its report: its record when the board answered it with status 0.
template <typename R, typename Op>
std::optional<R> ask(Board& board, BoardHealth& health, Op operation) {
  // The report is taken even when the operation fails, so no stale report reaches the next query.
  const int32_t rc = operation();
  ReportState report = take_report(board);
  // A status is stored only when the report carries one, so a later query without a status keeps
  // the earlier one.
  if (report.mcu_status) health.mcu_status = report.mcu_status;
  if (rc != 0 || !report.result) return std::nullopt;
  // A record of another type than R counts as no answer.
  if (const R* r = std::get_if<R>(&*report.result)) return *r;
  return std::nullopt;
}

void read_chip(Board& board, BoardHealth& health) {
  std::array<uint8_t, kChipIdWidth> field{};
  const char* chip = "m487";
  if (read_dataflash_bytes(board, kM487ChipIdAt, field) != 0) {
    chip = "m054";
    // When both reads fail, chip and chip_id stay unset.
    if (read_dataflash_bytes(board, kM054ChipIdAt, field) != 0) return;
  }
  health.chip = chip;
  health.chip_id = load_le32(field, 0);
  (void)take_report(board);
}

}  // namespace

BoardHealth read_board_health(Board& board, uint32_t index, bool select,
                              const std::optional<TemperatureLimits>& limits) {
  BoardHealth health;
  health.index = index;
  // The board index must be set before the device is opened.
  if (select) internal_set_enclosureID(board, kBuiltinI2cDevice, index);
  // An open failure returns only the index, with up left unset.
  if (drv_open_device(board, kBuiltinI2cDevice) < 0) return health;
  (void)take_report(board);

  const auto device = ask<DeviceIdRecord>(
      board, health, [&] { return get_deviceID(board, kDeviceId, nullptr, 0); });
  // Up means some report carried a status, so a board that refuses the device ID with a status
  // still counts as up.
  health.up = health.mcu_status.has_value();
  if (!health.up) {
    drv_close_device(board);
    return health;
  }
  if (device) {
    health.device_id = device->device_id;
    health.in_loader = device->device_id == kInterruptedDeviceId;
  }
  if (const auto v = ask<FirmwareVersionRecord>(
          board, health, [&] { return firmware_version(board, kFwVersion, nullptr, 0); })) {
    health.firmware_version = firmware_version_text(*v);
  }
  if (const auto sn = ask<SerialNumberRecord>(board, health,
                                              [&] { return get_sn(board, kGetSn, nullptr, 0); })) {
    // The serial number ends at its first zero byte, or at the array's end when there is none.
    const auto end = std::find(sn->serial_number.begin(), sn->serial_number.end(), uint8_t{0});
    health.serial_number = std::string(sn->serial_number.begin(), end);
  }
  // Its refusals by an M054 are not the board's status: it goes before the queries that set it.
  const std::optional<uint32_t> status = health.mcu_status;
  read_chip(board, health);
  health.mcu_status = status;

  const std::array<uint8_t, 1> fan_get = {kFanGetSpeed};
  if (const auto fans = ask<FanRecord>(board, health, [&] {
        return fan_control(board, kFanControl, fan_get.data(), fan_get.size());
      })) {
    FanReading reading{fans->supported, fans->installed, {}};
    // Only the first `shown` speeds are kept.
    reading.speed_rpm.assign(fans->speed_rpm.begin(), fans->speed_rpm.begin() + fans->shown);
    health.fans = std::move(reading);
  }
  const std::array<uint8_t, 1> beep_get = {kBeepGet};
  if (const auto beeper = ask<BeeperRecord>(board, health, [&] {
        return beep_control(board, kBeepControl, beep_get.data(), beep_get.size());
      })) {
    health.beeper_alarm = beeper->alarming;
  }
  if (limits) {
    // Byte order sent: subcommand, low limit, high limit, sensor.
    const std::array<uint8_t, 4> temp_set = {kTempSet, limits->low_c, limits->high_c,
                                             limits->sensor};
    if (const auto t = ask<TemperatureRecord>(board, health, [&] {
          return temp_control(board, kTempControl, temp_set.data(), temp_set.size());
        })) {
      health.temperature = TemperatureReading{t->temperature_c, t->remote_temperature_c};
    }
  }
  drv_close_device(board);
  return health;
}

}  // namespace kvx
