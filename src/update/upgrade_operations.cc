#include "update/upgrade_operations.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "protocol/operation_table.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"

namespace kvx {

namespace {

// The chip byte update_dataflash reads from the upgrade's parameters, which run_step leaves zero:
// the M054 layout.
constexpr uint8_t kUpgradeDataflashChip = 0;

int32_t run_continue(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                     uint32_t*, TargetDescriptor*) {
  return update_continue(handle, index, parameters, count, count);
}

// "dflash get": the file name's characters, a zero byte, then the chip flag; the count covers the
// name and its zero byte.
int32_t run_get_dataflash(uint32_t handle, uint32_t index, const uint8_t* parameters,
                          uint32_t count, uint32_t*, TargetDescriptor*) {
  if (parameters == nullptr || count == 0 || count >= kParameterAreaSize) {
    console_printf("get_dataflash: no dump file name\n");
    return -1;
  }
  const uint8_t chip = parameters[count] != 0 ? 1 : 0;
  return get_dataflash(handle, index, reinterpret_cast<const char*>(parameters), count - 1, chip,
                       "Dumping");
}

int32_t run_set_update_target(uint32_t handle, uint32_t index, const uint8_t* parameters,
                              uint32_t count, uint32_t* extra1, TargetDescriptor* extra2) {
  return set_update_target(handle, index, parameters, count, extra1, extra2);
}

constexpr InstalledOperation kUpdateOperations[] = {
    {kUpdateAprom, common<update_firmware>},
    {kContinue, run_continue},
    {kRunLdrom, common<run_ldrom>},
    {kGetFlashmode, common<get_flashmode>},
    {kRunAprom, common<run_aprom>},
    {kUpdateDataFlash, common<update_dataflash>},
    {kGetDataFlash, run_get_dataflash},
    {kSetUpdateTarget, run_set_update_target},
    {kGetUpdateTarget, common<get_update_target>},
};
// Every row the executor leaves to this layer gets its operation here.
static_assert(installs_every_installed_row(kUpdateOperations));

void load_image(const uint8_t* image, uint32_t length) {
  if (image == nullptr || length == 0) return;
  TransferState& transfer = transfer_state();
  transfer.buffer.fill(0);
  transfer.image_length = length;
  transfer.file.clear();
  std::copy_n(image, length, transfer.buffer.begin());
}

int32_t run_step(uint32_t index, const uint8_t* image, uint32_t length, bool check_version) {
  if (length > kTransferBufferSize) {
    console_printf("image of %u bytes does not fit the %u-byte transfer buffer\n",
                   static_cast<unsigned>(length), static_cast<unsigned>(kTransferBufferSize));
    return -1;
  }
  std::array<uint8_t, kParameterAreaSize> parameters{};
  load_image(image, length);
  const int32_t opened = drv_open_device(kBuiltinI2cDevice);
  if (opened < 0) {
    console_printf("builtin-I2C open %x Failed\n", static_cast<unsigned>(opened));
    return 1;
  }
  const uint32_t handle = static_cast<uint32_t>(opened);
  if (check_version &&
      check_firmware_version(handle, kNewFirmwareVersion, kApplicationDeviceId) != 0) {
    drv_close_device(handle);
    return -1;
  }
  const char* name = command_descriptor(index).name;
  const int32_t result = execute_command(handle, index, parameters.data(),
                                         transfer_state().image_length, nullptr, nullptr);
  drv_close_device(handle);
  if (result < 0) {
    console_printf("current required cmd(%d) %s Failed!\n", static_cast<int>(index), name);
    return -1;
  }
  console_printf("=== %s operation completed ===\n\n", name);
  return 0;
}

}  // namespace

void install_update_operations() {
  for (const InstalledOperation& o : kUpdateOperations) install_operation(o.index, o.operation);
}

int32_t aprom_upgrade_operation(const uint8_t* image, uint32_t length) {
  install_update_operations();
  return run_step(kUpdateAprom, image, length, true);
}

int32_t dataflash_upgrade_operation(const uint8_t* image, uint32_t length) {
  install_update_operations();
  update_state().readback_differs = false;
  return run_step(kUpdateDataFlash, image, length, false);
}

BoardPlan plan_upgrade_operation(std::span<const uint8_t> dataflash, bool check_current) {
  BoardPlan plan;
  plan.unread = "device ID";
  const int32_t opened = drv_open_device(kBuiltinI2cDevice);
  if (opened < 0) return plan;
  const uint32_t handle = static_cast<uint32_t>(opened);
  uint32_t device_id = 0;
  uint32_t version = 0;
  if (query_device_id(handle, device_id) != 0) {
    drv_close_device(handle);
    return plan;
  }
  plan.device_id = device_id;
  plan.unread = "firmware version";
  if (query_firmware_version(handle, version) != 0) {
    drv_close_device(handle);
    return plan;
  }
  plan.version = version;
  plan.unread = nullptr;
  const FirmwareVerdict verdict =
      firmware_verdict(device_id, version, kNewFirmwareVersion, kApplicationDeviceId);
  plan.action = plan_action(verdict);
  if (check_current && verdict == FirmwareVerdict::kSameVersion) {
    switch (dataflash_current(handle, dataflash, kUpgradeDataflashChip)) {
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
  drv_close_device(handle);
  return plan;
}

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
