#pragma once

#include "sim/mcu_model.h"

// Command handlers, one file per command group.

namespace kvx::sim {

// identity_handlers.cc: who the board is and what it can do.
uint32_t handle_fw_version(McuContext& c);
uint32_t handle_device_id(McuContext& c);
uint32_t handle_capability(McuContext& c);
uint32_t handle_get_fw_info(McuContext& c);
uint32_t handle_get_sn(McuContext& c);
uint32_t handle_get_mac(McuContext& c);
uint32_t handle_get_ipaddr(McuContext& c);
uint32_t handle_get_message(McuContext& c);
uint32_t handle_get_oem(McuContext& c);
uint32_t handle_get_port_info(McuContext& c);
uint32_t handle_get_pname(McuContext& c);

// provisioning_handlers.cc: writes of the board's identity, answered with the value read back.
uint32_t handle_update_sn(McuContext& c);
uint32_t handle_update_alias(McuContext& c);
uint32_t handle_update_pname(McuContext& c);
uint32_t handle_update_oem(McuContext& c);
uint32_t handle_update_mac(McuContext& c);
uint32_t handle_update_boot_flag(McuContext& c);

// control_handlers.cc: the board's own devices and the test loopback.
uint32_t handle_led_control(McuContext& c);
uint32_t handle_beep_control(McuContext& c);
uint32_t handle_fan_control(McuContext& c);
uint32_t handle_temp_control(McuContext& c);
uint32_t handle_update_config(McuContext& c);
uint32_t handle_simple_write(McuContext& c);

// host_status_handlers.cc: the host's storage status records, written with group 0x00 and
// read back with group 0x10.
uint32_t handle_clear_disk_status(McuContext& c);
uint32_t handle_write_disk_status(McuContext& c);
uint32_t handle_write_disk_model(McuContext& c);
uint32_t handle_write_disk_sn(McuContext& c);
uint32_t handle_write_disk_info(McuContext& c);
uint32_t handle_write_raid_info(McuContext& c);
uint32_t handle_write_raid_status(McuContext& c);
uint32_t handle_write_pcie_info(McuContext& c);
uint32_t handle_get_raid_index(McuContext& c);
uint32_t handle_get_disk_status(McuContext& c);
uint32_t handle_get_disk_model(McuContext& c);
uint32_t handle_get_disk_sn(McuContext& c);
uint32_t handle_get_disk_info(McuContext& c);
uint32_t handle_get_raid_info(McuContext& c);
uint32_t handle_get_raid_status(McuContext& c);
uint32_t handle_get_pcie_info(McuContext& c);

// network_handlers.cc: the network function (group 0x10).
uint32_t handle_net_dev_msg(McuContext& c);
uint32_t handle_net_login(McuContext& c);
uint32_t handle_net_user_change(McuContext& c);
uint32_t handle_net_pwd_change(McuContext& c);

// loader_handlers.cc: modes, chunked transfers, data flash pieces, update targets, and the
// loader's own answers.
uint32_t handle_get_flashmode(McuContext& c);
uint32_t handle_run_ldrom(McuContext& c);
uint32_t handle_restart(McuContext& c);
/// A CONTINUE chunk, in either mode: answered with the echo and the chunk, no status word.
uint32_t handle_continue(McuContext& c);
uint32_t handle_get_dataflash(McuContext& c);
uint32_t handle_update_dataflash(McuContext& c);
uint32_t handle_set_update_target(McuContext& c);
uint32_t handle_get_update_target(McuContext& c);
uint32_t loader_get_flashmode(McuContext& c);
uint32_t loader_device_id(McuContext& c);
uint32_t loader_fw_version(McuContext& c);
uint32_t loader_run_ldrom(McuContext& c);
/// RUN APROM and RESET: a complete new application is installed, and a valid one started.
uint32_t loader_start_application(McuContext& c);
uint32_t loader_update_aprom(McuContext& c);

}  // namespace kvx::sim
