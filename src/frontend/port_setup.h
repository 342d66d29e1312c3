#pragma once

#include <memory>

#include "channel/device_channel.h"
#include "channel/driver_port.h"
#include "platform/console.h"

namespace kvx {

/// The driver port that KVX_PORT names, made the port of a board context for as long as this
/// lives; the board is left with no port after.
class InstalledPort {
 public:
  explicit InstalledPort(BoardLink& link) : link_(link) {}
  ~InstalledPort() {
    if (port_ != nullptr) link_.port = nullptr;
  }
  InstalledPort(const InstalledPort&) = delete;
  InstalledPort& operator=(const InstalledPort&) = delete;

  /// false, with the reason on the board's error stream, when the setting is malformed: no board is
  /// touched then.
  [[nodiscard]] bool install();

 private:
  BoardLink& link_;
  std::unique_ptr<DriverPort> port_;
};

/// A port of its own to what KVX_PORT names, for a board worked on beside others: its own
/// connection, its own virtual driver, saying on `console` what went wrong. nullptr, with the
/// reason on its error stream, when the setting is malformed.
[[nodiscard]] std::unique_ptr<DriverPort> port_from_setting(Console& console);

}  // namespace kvx
