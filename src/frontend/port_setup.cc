#include "frontend/port_setup.h"

#include <memory>

#include "channel/device_channel.h"
#include "channel/select/select_port.h"
#include "platform/console.h"

namespace kvx {

namespace {

/// The port the process talks through, kept until the process ends.
struct PortOwner {
  std::unique_ptr<DriverPort> port;
  void reset() {
    channel_set_port(nullptr);
    port.reset();
  }
};

PortOwner& port_owner() {
  static PortOwner owner;
  return owner;
}

}  // namespace

bool install_port_from_setting() {
  std::unique_ptr<DriverPort> port = port_from_setting();
  if (port == nullptr) return false;
  PortOwner& owner = port_owner();
  owner.port = std::move(port);
  channel_set_port(owner.port.get());
  return true;
}

std::unique_ptr<DriverPort> port_from_setting() {
  PortSelection selection = select_port_from_setting();
  if (selection.port == nullptr) console_eprintf("%s\n", selection.error.c_str());
  return std::move(selection.port);
}

}  // namespace kvx
