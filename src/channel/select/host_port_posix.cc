/*
 * Builds without a controller driver: an unset KVX_PORT gets an unreachable port.
 */
#include "channel/select/host_port.h"

namespace kvx {

bool host_driver_present() {
  return false;
}

std::unique_ptr<DriverPort> host_driver_port(Console&) {
  return std::make_unique<UnreachablePort>();
}

}  // namespace kvx
