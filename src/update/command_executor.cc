#include "update/command_executor.h"

#include "platform/console.h"
#include "protocol/control_ops.h"
#include "protocol/host_status_ops.h"
#include "protocol/identity_ops.h"
#include "protocol/netuser_ops.h"
#include "protocol/provisioning_ops.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"

namespace kvx {

namespace {

int32_t run_continue(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                     TargetDescriptor*) {
  return update_continue(board, index, parameters, count, count);
}

// "dflash get": the file name's characters, a zero byte, then the chip flag; the count covers the
// name and its zero byte.
int32_t run_get_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                          TargetDescriptor*) {
  Console& console = board.console();
  if (parameters == nullptr || count == 0 || count >= kParameterAreaSize) {
    console.print("get_dataflash: no dump file name\n");
    return -1;
  }
  const uint8_t chip = parameters[count] != 0 ? 1 : 0;
  return get_dataflash(board, index, reinterpret_cast<const char*>(parameters), count - 1, chip,
                       "Dumping");
}

int32_t run_set_update_target(Board& board, uint32_t index, const uint8_t* parameters,
                              uint32_t count, TargetDescriptor* target) {
  return set_update_target(board, index, parameters, count, target);
}

constexpr OperationRow runs(CommandIndex index, CommandOperation operation) {
  return {index, operation};
}
constexpr OperationRow no_operation(CommandIndex index) {
  return {index, nullptr};
}

}  // namespace

constexpr std::array<OperationRow, kCommandCount> kOperationRows = {{
    runs(kLedControl, common<led_control>),
    runs(kBeepControl, common<beep_control>),
    runs(kFanControl, common<fan_control>),
    runs(kTempControl, common<temp_control>),
    runs(kGetMac, common<get_mac_address>),
    runs(kUpdateMac, common<set_mac_address>),
    runs(kGetFwInfo, common<get_fw_info>),
    runs(kUpdateBootFlag, common<update_boot_flag>),
    runs(kUpdateSn, common<update_sn>),
    runs(kClearDiskStatus, common<clear_disk_status>),
    runs(kWriteDiskStatus, common<write_disk_status>),
    no_operation(kReserved),
    runs(kUpdateConfig, common<update_config>),
    runs(kUpdateAprom, common<update_firmware>),
    runs(kContinue, run_continue),
    runs(kGetSn, common<get_sn>),
    runs(kReset, common<reset_target>),
    runs(kFwVersion, common<firmware_version>),
    runs(kRunLdrom, common<run_ldrom>),
    runs(kGetFlashmode, common<get_flashmode>),
    runs(kDeviceId, common<get_deviceID>),
    runs(kCapability, common<get_capability>),
    runs(kRunAprom, common<run_aprom>),
    runs(kSimpleWrite, common<run_test_write>),
    runs(kSimpleRead, common<run_test_read>),
    runs(kGetIpaddr, common<ipaddr_get>),
    runs(kGetMessage, common<message_get>),
    runs(kNetUserLogin, common<netdev_login>),
    runs(kNetUserChange, common<netdev_change_username>),
    runs(kNetPwdChange, common<netdev_change_password>),
    runs(kNetDevMsg, common<device_msg>),
    runs(kUpdateAlias, common<update_alias>),
    runs(kWriteRaidStatus, common<write_raid_status>),
    runs(kWritePcieInfo, common<write_pcie_info>),
    runs(kWriteDiskModel, common<write_disk_model>),
    runs(kWriteDiskSn, common<write_disk_sn>),
    runs(kWriteDiskInfo, common<write_disk_info>),
    runs(kWriteRaidInfo, common<write_raid_info>),
    runs(kUpdateDataFlash, common<update_dataflash>),
    runs(kGetDataFlash, run_get_dataflash),
    runs(kGetOemData, common<get_oem>),
    runs(kUpdateOemData, common<update_oem>),
    runs(kGetPortInfo, common<get_port_info>),
    runs(kSetUpdateTarget, run_set_update_target),
    runs(kGetUpdateTarget, common<get_update_target>),
    runs(kUpdatePname, common<update_product_name>),
    runs(kGetPname, common<get_product_name>),
    runs(kGetRaidIndex, common<get_raid_index>),
    runs(kGetRaidInfo, common<get_raid_info>),
    runs(kGetRaidStatus, common<get_raid_status>),
    runs(kGetPcieInfo, common<get_pcie_info>),
    runs(kGetDiskStatus, common<get_disk_status>),
    runs(kGetDiskModel, common<get_disk_model>),
    runs(kGetDiskSn, common<get_disk_sn>),
    runs(kGetDiskInfo, common<get_disk_info>),
}};
static_assert(rows_in_index_order(kOperationRows));

bool operation_available(uint32_t index) {
  return index < kCommandCount && kOperationRows[index].operation != nullptr;
}

int32_t execute_command(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                        TargetDescriptor* target) {
  Console& console = board.console();
  board.outcome = {};
  const char* name = index < kCommandCount ? command_descriptor(index).name : "";
  console.print("=====current required cmd(%d) %s=====\n", static_cast<int>(index), name);
  if (!operation_available(index)) return -1;
  return kOperationRows[index].operation(board, index, parameters, count, target);
}

}  // namespace kvx
