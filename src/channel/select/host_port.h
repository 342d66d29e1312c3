#pragma once

#include <memory>

#include "channel/driver_port.h"
#include "platform/console.h"

namespace kvx {

/// Whether this system's build carries a port to a real controller driver.
bool host_driver_present();

/// The port used when KVX_PORT is unset: the controller driver where the build has one, otherwise
/// a port that reports the driver not reachable.
std::unique_ptr<DriverPort> host_driver_port(Console& console);

}  // namespace kvx
