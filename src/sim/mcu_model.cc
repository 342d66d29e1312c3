#include "sim/mcu_model.h"

#include <algorithm>

#include "platform/bytes.h"
#include "sim/mcu_handlers.h"

namespace kvx::sim {

namespace {

constexpr McuRoute route(const McuCommand& command, McuHandler handler) {
  return {command.group, command.code, handler};
}

// Commands not listed answer "not supported".
constexpr McuRoute kRoutes[] = {
    route(cmd::kFwVersion, handle_fw_version),
    route(cmd::kDeviceId, handle_device_id),
    route(cmd::kCapability, handle_capability),
    route(cmd::kGetFwInfo, handle_get_fw_info),
    route(cmd::kGetSn, handle_get_sn),
    route(cmd::kGetMac, handle_get_mac),
    route(cmd::kGetIpAddr, handle_get_ipaddr),
    route(cmd::kGetMessage, handle_get_message),
    route(cmd::kGetOemData, handle_get_oem),
    route(cmd::kGetPortInfo, handle_get_port_info),
    route(cmd::kGetPname, handle_get_pname),
    route(cmd::kUpdateSn, handle_update_sn),
    route(cmd::kUpdateAlias, handle_update_alias),
    route(cmd::kUpdatePname, handle_update_pname),
    route(cmd::kUpdateOemData, handle_update_oem),
    route(cmd::kUpdateMac, handle_update_mac),
    route(cmd::kUpdateBootFlag, handle_update_boot_flag),
    route(cmd::kNetDevMsg, handle_net_dev_msg),
    route(cmd::kNetUserLogin, handle_net_login),
    route(cmd::kNetUserChange, handle_net_user_change),
    route(cmd::kNetPwdChange, handle_net_pwd_change),
    route(cmd::kGetFlashMode, handle_get_flashmode),
    route(cmd::kRunLdrom, handle_run_ldrom),
    route(cmd::kRunAprom, handle_restart),
    route(cmd::kReset, handle_restart),
    route(cmd::kGetDataFlash, handle_get_dataflash),
    route(cmd::kUpdateDataFlash, handle_update_dataflash),
    route(cmd::kSetUpdateTarget, handle_set_update_target),
    route(cmd::kGetUpdateTarget, handle_get_update_target),
    route(cmd::kLedControl, handle_led_control),
    route(cmd::kBeepControl, handle_beep_control),
    route(cmd::kFanControl, handle_fan_control),
    route(cmd::kTempControl, handle_temp_control),
    route(cmd::kUpdateConfig, handle_update_config),
    route(cmd::kSimpleWrite, handle_simple_write),
    route(cmd::kClearDiskStatus, handle_clear_disk_status),
    route(cmd::kWriteDiskStatus, handle_write_disk_status),
    route(cmd::kWriteDiskModel, handle_write_disk_model),
    route(cmd::kWriteDiskSn, handle_write_disk_sn),
    route(cmd::kWriteDiskInfo, handle_write_disk_info),
    route(cmd::kWriteRaidInfo, handle_write_raid_info),
    route(cmd::kWriteRaidStatus, handle_write_raid_status),
    route(cmd::kWritePcieInfo, handle_write_pcie_info),
    route(cmd::kGetRaidIndex, handle_get_raid_index),
    route(cmd::kGetDiskStatus, handle_get_disk_status),
    route(cmd::kGetDiskModel, handle_get_disk_model),
    route(cmd::kGetDiskSn, handle_get_disk_sn),
    route(cmd::kGetDiskInfo, handle_get_disk_info),
    route(cmd::kGetRaidInfo, handle_get_raid_info),
    route(cmd::kGetRaidStatus, handle_get_raid_status),
    route(cmd::kGetPcieInfo, handle_get_pcie_info),
};

constexpr bool routes_unique() {
  for (size_t i = 0; i < std::size(kRoutes); ++i) {
    for (size_t j = i + 1; j < std::size(kRoutes); ++j) {
      if (kRoutes[i].group == kRoutes[j].group && kRoutes[i].code == kRoutes[j].code) return false;
    }
  }
  return true;
}
static_assert(routes_unique());

}  // namespace

void answer_frame(McuContext& c) {
  if (answer_loader_frame(c)) return;
  std::fill(c.response.begin(), c.response.end(), 0);
  const uint8_t group = c.request[kReqGroup];
  const uint8_t code = c.request[kReqCode];
  uint32_t status = kStatusNotSupported;
  for (const McuRoute& r : kRoutes) {
    if (r.group == group && r.code == code) {
      status = r.handler(c);
      break;
    }
  }
  if (c.raw_answer) return;
  if (status != kStatusOk) {
    // A refusal carries no payload.
    std::fill(c.response.begin() + kRspPayload, c.response.end(), 0);
  }
  (void)store_be16(c.response, kRspEcho, frame_sum(c.request));
  (void)store_be32(c.response, kRspStatus, status);
}

}  // namespace kvx::sim
