#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/mcu_handlers.h"

// Which handler answers which command, in each mode of the MCU. A frame no route takes is
// answered "not supported" (status 1, no payload).

namespace kvx::sim {

constexpr McuRoute route(const McuCommand& command, McuHandler handler) {
  return {command.group, command.code, handler};
}

/// The application's commands.
inline constexpr McuRoute kApplicationRoutes[] = {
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
    route(cmd::kContinue, handle_continue),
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

/// The loader's few commands: enough to identify itself, take a new application and start it.
inline constexpr McuRoute kLoaderRoutes[] = {
    route(cmd::kGetFlashMode, loader_get_flashmode), route(cmd::kDeviceId, loader_device_id),
    route(cmd::kFwVersion, loader_fw_version),       route(cmd::kRunLdrom, loader_run_ldrom),
    route(cmd::kRunAprom, loader_start_application), route(cmd::kReset, loader_start_application),
    route(cmd::kUpdateAprom, loader_update_aprom),   route(cmd::kContinue, handle_continue),
};

/// Commands the board knows of and never carries out in either mode: it refuses them as it does
/// any frame it does not know.
inline constexpr McuCommand kNeverAnswered[] = {cmd::kReserved};

/// Where the route of a command stands in a table; the table's size when it has none.
constexpr size_t find_route(std::span<const McuRoute> routes, uint8_t group, uint8_t code) {
  size_t i = 0;
  while (i < routes.size() && !(routes[i].group == group && routes[i].code == code)) ++i;
  return i;
}

constexpr bool has_route(std::span<const McuRoute> routes, uint8_t group, uint8_t code) {
  return find_route(routes, group, code) < routes.size();
}

/// True when no command has two routes in the table.
constexpr bool routes_unique(std::span<const McuRoute> routes) {
  for (size_t i = 0; i < routes.size(); ++i) {
    if (has_route(routes.first(i), routes[i].group, routes[i].code)) return false;
  }
  return true;
}
static_assert(routes_unique(kApplicationRoutes));
static_assert(routes_unique(kLoaderRoutes));

/// True when the board answers the command in either mode.
constexpr bool board_answers(uint8_t group, uint8_t code) {
  return has_route(kApplicationRoutes, group, code) || has_route(kLoaderRoutes, group, code);
}

/// True when the board is known never to carry the command out.
constexpr bool never_answered(uint8_t group, uint8_t code) {
  for (const McuCommand& c : kNeverAnswered) {
    if (c.group == group && c.code == code) return true;
  }
  return false;
}

constexpr bool never_answered_has_no_route() {
  for (const McuCommand& c : kNeverAnswered) {
    if (board_answers(c.group, c.code)) return false;
  }
  return true;
}
static_assert(never_answered_has_no_route());

}  // namespace kvx::sim
