/*
 * Runs the two upgrade steps (APROM and data flash) against a board, and plans what an upgrade
 * would do using read commands only. Each step copies the image into the board's transfer buffer,
 * opens the built-in I2C device and may check the firmware version. It then executes the
 * command-table entry with zeroed parameters and closes the device on every path after a
 * successful open. The planner opens the same device and reads the device ID, then the firmware
 * version. It maps the firmware verdict to an action and reads the data flash only for a board
 * already on the image's version.
 */
#include "update/upgrade_operations.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "update/command_executor.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"

namespace kvx {

namespace {

// The chip byte update_dataflash reads from the upgrade's parameters, which run_step leaves zero:
// the M054 layout.
constexpr uint8_t kUpgradeDataflashChip = 0;

// A null image or zero length leaves the buffer untouched, so the step sends what the transfer
// buffer already holds. Otherwise the whole buffer is zeroed first, so bytes past `length` from an
// earlier image do not remain, and the caller's size check keeps the copy inside the buffer.
void load_image(Board& board, const uint8_t* image, uint32_t length) {
  if (image == nullptr || length == 0) return;
  TransferState& transfer = board.transfer;
  std::fill(transfer.buffer.begin(), transfer.buffer.end(), uint8_t{0});
  transfer.image_length = length;
  transfer.file.clear();
  std::copy_n(image, length, transfer.buffer.begin());
}

int32_t run_step(Board& board, uint32_t index, const uint8_t* image, uint32_t length,
                 bool check_version) {
  Console& console = board.console();
  // Checked before load_image, so an oversized image never reaches the buffer; it returns -1,
  // while an open failure returns 1.
  if (length > kTransferBufferSize) {
    console.print("image of %u bytes does not fit the %u-byte transfer buffer\n",
                  static_cast<unsigned>(length), static_cast<unsigned>(kTransferBufferSize));
    return -1;
  }
  // Value-initialised, so every parameter byte, the chip byte included, is zero.
  std::array<uint8_t, kParameterAreaSize> parameters{};
  load_image(board, image, length);
  const int32_t opened = drv_open_device(board, kBuiltinI2cDevice);
  if (opened < 0) {
    console.print("builtin-I2C open %x Failed\n", static_cast<unsigned>(opened));
    return 1;
  }
  if (check_version &&
      check_firmware_version(board, kNewFirmwareVersion, kApplicationDeviceId) != 0) {
    drv_close_device(board);
    return -1;
  }
  const char* name = command_descriptor(index).name;
  // The length sent is the buffer's recorded image_length, so with a null image the length left by
  // an earlier load is used.
  const int32_t result =
      execute_command(board, index, parameters.data(), board.transfer.image_length, nullptr);
  drv_close_device(board);
  if (result < 0) {
    console.print("current required cmd(%d) %s Failed!\n", static_cast<int>(index), name);
    return -1;
  }
  console.print("=== %s operation completed ===\n\n", name);
  return 0;
}

}  // namespace

int32_t aprom_upgrade_operation(Board& board, const uint8_t* image, uint32_t length) {
  return run_step(board, kUpdateAprom, image, length, true);
}

int32_t dataflash_upgrade_operation(Board& board, const uint8_t* image, uint32_t length) {
  board.update.readback_differs = false;
  return run_step(board, kUpdateDataFlash, image, length, false);
}

BoardPlan plan_upgrade_operation(Board& board, std::span<const uint8_t> dataflash,
                                 bool check_current) {
  BoardPlan plan;
  // `unread` is set before each read, so an early return names the read that failed; a failed open
  // also reports "device ID".
  plan.unread = "device ID";
  if (drv_open_device(board, kBuiltinI2cDevice) < 0) return plan;
  uint32_t device_id = 0;
  uint32_t version = 0;
  if (query_device_id(board, device_id) != 0) {
    drv_close_device(board);
    return plan;
  }
  plan.device_id = device_id;
  plan.unread = "firmware version";
  if (query_firmware_version(board, version) != 0) {
    drv_close_device(board);
    return plan;
  }
  plan.version = version;
  plan.unread = nullptr;
  const FirmwareVerdict verdict =
      firmware_verdict(device_id, version, kNewFirmwareVersion, kApplicationDeviceId);
  plan.action = plan_action(verdict);
  // Only with check_current on a same-version board: 1 gives kCurrent, 0 keeps kUpgrade, and any
  // other result gives kUnknown with "data flash" unread.
  if (check_current && verdict == FirmwareVerdict::kSameVersion) {
    switch (dataflash_current(board, dataflash, kUpgradeDataflashChip)) {
      case 1:
        plan.action = PlanAction::kCurrent;
        break;
      case 0:
        break;
      default:
        plan.action = PlanAction::kUnknown;
        plan.unread = "data flash";
    }
  }
  drv_close_device(board);
  return plan;
}

// kOlder, kOtherDevice and any unlisted value leave the switch and reach kRefuse; for example,
// kInterrupted gives kUpgradeFromLoader.
PlanAction plan_action(FirmwareVerdict verdict) {
  switch (verdict) {
    case FirmwareVerdict::kUpgrade:
    case FirmwareVerdict::kSameVersion:
      return PlanAction::kUpgrade;
    case FirmwareVerdict::kInterrupted:
      return PlanAction::kUpgradeFromLoader;
    case FirmwareVerdict::kOlder:
    case FirmwareVerdict::kOtherDevice:
      break;
  }
  return PlanAction::kRefuse;
}

}  // namespace kvx
