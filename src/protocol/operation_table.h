/*
 * Gives each command-table index the operation the executor runs. The operations sit in a
 * compile-time array in index order, and each row says whether its operation is here, installed by
 * a layer above, or absent. Three builder functions make the rows, so the operation pointer is set
 * only on rows whose operation is here. A layer that installs operations checks its own list
 * against the table with installs_every_installed_row, so a missed or extra installation fails the
 * build.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/executor.h"
#include "protocol/host_status_ops.h"
#include "protocol/identity_ops.h"
#include "protocol/netuser_ops.h"
#include "protocol/provisioning_ops.h"

// What the executor runs for each row of the command table.

namespace kvx {

/// Where the operation of a row comes from.
enum class OperationSource : uint8_t {
  kHere,       // this table's operation
  kInstalled,  // a layer above installs it at start-up (see InstalledOperation)
  kNone,       // the row has no operation
};

// The builders below keep the source and the pointer in step: runs sets both, while the other two
// leave the pointer null.
struct OperationRow {
  CommandIndex index;
  OperationSource source;
  CommandOperation operation;  // kHere only, else nullptr
};

constexpr OperationRow runs(CommandIndex index, CommandOperation operation) {
  return {index, OperationSource::kHere, operation};
}
constexpr OperationRow installed_above(CommandIndex index) {
  return {index, OperationSource::kInstalled, nullptr};
}
constexpr OperationRow no_operation(CommandIndex index) {
  return {index, OperationSource::kNone, nullptr};
}

// One row per command index: nine rows are installed above, kReserved alone has no operation, and
// every other row runs its operation through common.
inline constexpr std::array<OperationRow, kCommandCount> kOperationRows = {{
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
    installed_above(kUpdateAprom),
    installed_above(kContinue),
    runs(kGetSn, common<get_sn>),
    runs(kReset, common<reset_target>),
    runs(kFwVersion, common<firmware_version>),
    installed_above(kRunLdrom),
    installed_above(kGetFlashmode),
    runs(kDeviceId, common<get_deviceID>),
    runs(kCapability, common<get_capability>),
    installed_above(kRunAprom),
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
    installed_above(kUpdateDataFlash),
    installed_above(kGetDataFlash),
    runs(kGetOemData, common<get_oem>),
    runs(kUpdateOemData, common<update_oem>),
    runs(kGetPortInfo, common<get_port_info>),
    installed_above(kSetUpdateTarget),
    installed_above(kGetUpdateTarget),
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
// The build stops unless rows_in_index_order accepts the array, so a row inserted out of place is
// caught at compile time.
static_assert(rows_in_index_order(kOperationRows));

/// An operation that a layer above installs for its row.
struct InstalledOperation {
  CommandIndex index;
  CommandOperation operation;
};

/// True when `installs` names each kInstalled row once and no other row: the installing layer
/// checks its own list with it at compile time.
constexpr bool installs_every_installed_row(std::span<const InstalledOperation> installs) {
  // An index past the table matches no row, so the row loop below would never see it; this loop
  // rejects it first.
  for (const InstalledOperation& i : installs) {
    if (i.index >= kCommandCount) return false;
  }
  // An installed row must be named exactly once and any other row never: installing kUpdateAprom
  // twice gives found 2 and false, and installing kLedControl gives found 1 on a kHere row and
  // false.
  for (const OperationRow& r : kOperationRows) {
    size_t found = 0;
    for (const InstalledOperation& i : installs) found += i.index == r.index ? 1 : 0;
    if (found != (r.source == OperationSource::kInstalled ? 1u : 0u)) return false;
  }
  return true;
}

}  // namespace kvx
