/*
 * Windows builds carry the controller driver, and a true host_driver_present makes select_port
 * refuse timing options given without a port.
 */
#include "channel/select/host_port.h"

#include "channel/windows/windows_driver_port.h"

namespace kvx {

bool host_driver_present() {
  return true;
}

std::unique_ptr<DriverPort> host_driver_port(Console& console) {
  return std::make_unique<WindowsDriverPort>(console);
}

}  // namespace kvx
