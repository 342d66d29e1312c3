#pragma once

#include <memory>

#include "channel/driver_port.h"

namespace kvx {

/// Installs the driver port that KVX_PORT names (kept for the rest of the process). false, with
/// the reason on standard error, when the setting is malformed: no board is touched then.
[[nodiscard]] bool install_port_from_setting();

/// A port of its own to what KVX_PORT names, for a thread that works on one board beside others:
/// its own connection, its own virtual driver. nullptr, with the reason on standard error, when
/// the setting is malformed.
[[nodiscard]] std::unique_ptr<DriverPort> port_from_setting();

}  // namespace kvx
