#include "protocol/executor.h"

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/frame.h"
#include "protocol/host_status_ops.h"
#include "protocol/identity_ops.h"
#include "protocol/netuser_ops.h"
#include "protocol/provisioning_ops.h"
#include "protocol/transaction.h"

namespace kvx {

TransferState& transfer_state() {
  static TransferState state;
  return state;
}

OutcomeState& outcome_state() {
  static OutcomeState state;
  return state;
}

ExecutorState& executor_state() {
  static ExecutorState state;
  return state;
}

namespace {

int32_t run_get_sn(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                   uint32_t*, TargetDescriptor*) {
  return get_sn(handle, index, parameters, count);
}

int32_t run_device_msg(uint32_t handle, uint32_t index, const uint8_t*, uint32_t, uint32_t*,
                       TargetDescriptor*) {
  return device_msg(handle, index, nullptr, 0);
}

int32_t run_get_oem(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                    uint32_t*, TargetDescriptor*) {
  return get_oem(handle, index, parameters, count);
}

// Rows whose operation this layer holds. Empty rows are filled by install_operation() or arrive
// with later work.
constexpr std::array<CommandOperation, kCommandCount> kDispatch = [] {
  std::array<CommandOperation, kCommandCount> t{};
  t[kGetMac] = common<get_mac_address>;
  t[kGetFwInfo] = common<get_fw_info>;
  t[kGetSn] = run_get_sn;
  t[kFwVersion] = common<firmware_version>;
  t[kDeviceId] = common<get_deviceID>;
  t[kCapability] = common<get_capability>;
  t[kGetIpaddr] = common<ipaddr_get>;
  t[kGetMessage] = common<message_get>;
  t[kNetUserLogin] = common<netdev_login>;
  t[kNetUserChange] = common<netdev_change_username>;
  t[kNetPwdChange] = common<netdev_change_password>;
  t[kNetDevMsg] = run_device_msg;
  t[kGetOemData] = run_get_oem;
  t[kGetPortInfo] = common<get_port_info>;
  t[kGetPname] = common<get_product_name>;
  t[kLedControl] = common<led_control>;
  t[kBeepControl] = common<beep_control>;
  t[kFanControl] = common<fan_control>;
  t[kTempControl] = common<temp_control>;
  t[kUpdateConfig] = common<update_config>;
  t[kReset] = common<reset_target>;
  t[kSimpleWrite] = common<run_test_write>;
  t[kSimpleRead] = common<run_test_read>;
  t[kUpdateMac] = common<set_mac_address>;
  t[kUpdateBootFlag] = common<update_boot_flag>;
  t[kUpdateSn] = common<update_sn>;
  t[kUpdateAlias] = common<update_alias>;
  t[kUpdateOemData] = common<update_oem>;
  t[kUpdatePname] = common<update_product_name>;
  t[kClearDiskStatus] = common<clear_disk_status>;
  t[kWriteDiskStatus] = common<write_disk_status>;
  t[kWriteRaidStatus] = common<write_raid_status>;
  t[kWritePcieInfo] = common<write_pcie_info>;
  t[kWriteDiskModel] = common<write_disk_model>;
  t[kWriteDiskSn] = common<write_disk_sn>;
  t[kWriteDiskInfo] = common<write_disk_info>;
  t[kWriteRaidInfo] = common<write_raid_info>;
  t[kGetRaidIndex] = common<get_raid_index>;
  t[kGetRaidInfo] = common<get_raid_info>;
  t[kGetRaidStatus] = common<get_raid_status>;
  t[kGetPcieInfo] = common<get_pcie_info>;
  t[kGetDiskStatus] = common<get_disk_status>;
  t[kGetDiskModel] = common<get_disk_model>;
  t[kGetDiskSn] = common<get_disk_sn>;
  t[kGetDiskInfo] = common<get_disk_info>;
  return t;
}();

CommandOperation operation_for(uint32_t index) {
  if (index >= kCommandCount) return nullptr;
  return kDispatch[index] ? kDispatch[index] : executor_state().installed[index];
}

// The frame the command transaction would build, exchanged without any printing of our own.
int32_t silent_query(uint32_t handle, uint32_t index, Frame& response) {
  Frame request{};
  if (!build_request_frame(index, {}, request)) return -1;
  const CommandDescriptor& d = command_descriptor(index);
  const uint16_t default_delay = 0;
  if (drv_read_write(handle, kFrameBytes, request.data(), d.response_length, response.data(),
                     &default_delay) < 0) {
    return -1;
  }
  if (load_be16(response, kRspEcho) != d.checksum) return -2;
  if (load_be32(response, kRspStatus) != 0) return -3;
  return 0;
}

}  // namespace

void install_operation(uint32_t index, CommandOperation operation) {
  if (index < kCommandCount && kDispatch[index] == nullptr) {
    executor_state().installed[index] = operation;
  }
}

bool operation_available(uint32_t index) {
  return operation_for(index) != nullptr;
}

int32_t execute_command(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                        uint32_t* handle_slot, TargetDescriptor* target) {
  outcome_state().reset();
  const char* name = index < kCommandCount ? command_descriptor(index).name : "";
  console_printf("=====current required cmd(%d) %s=====\n", static_cast<int>(index), name);
  const CommandOperation operation = operation_for(index);
  if (operation == nullptr) return -1;
  return operation(handle, index, parameters, count, handle_slot, target);
}

int32_t query_device_id(uint32_t handle, uint32_t& device_id) {
  Frame response{};
  const int32_t rc = silent_query(handle, kDeviceId, response);
  if (rc == 0) device_id = load_be32(response, kRspPayload);
  return rc;
}

int32_t query_firmware_version(uint32_t handle, uint32_t& version) {
  Frame response{};
  const int32_t rc = silent_query(handle, kFwVersion, response);
  if (rc == 0) {
    version = (uint32_t{response[kRspPayload]} << 16) | (uint32_t{response[kRspPayload + 1]} << 8) |
              response[kRspPayload + 2];
  }
  return rc;
}

}  // namespace kvx
