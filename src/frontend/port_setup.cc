/*
 * Builds a driver port from the port setting and either lends it to a board link for an
 * InstalledPort's lifetime or returns it to the caller.
 */
#include "frontend/port_setup.h"

#include <memory>

#include "channel/select/select_port.h"
#include "platform/console.h"

namespace kvx {

bool InstalledPort::install() {
  port_ = port_from_setting(link_.console());
  if (port_ == nullptr) return false;
  // The link holds only a raw pointer, while port_ keeps ownership, so the destructor clears
  // link_.port before the port is freed.
  link_.port = port_.get();
  return true;
}

std::unique_ptr<DriverPort> port_from_setting(Console& console) {
  PortSelection selection = select_port_from_setting(console);
  if (selection.port == nullptr) console.eprint("%s\n", selection.error.c_str());
  return std::move(selection.port);
}

}  // namespace kvx
