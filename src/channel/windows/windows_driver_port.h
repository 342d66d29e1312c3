#pragma once

#include <cstdint>
#include <string>

#include "channel/driver_port.h"
#include "platform/console.h"

namespace kvx {

/// The storage controller driver on Windows: its device links, reached through the process-wide
/// driver interface, which initialises itself on first use. Exchanges with one board are held
/// together by a named mutex per board.
class WindowsDriverPort final : public DriverPort {
 public:
  /// The driver interface says on `console` (until pointed at another) what went wrong while it
  /// initialised.
  explicit WindowsDriverPort(Console& console) : console_(&console) {}

 private:
  uint32_t do_version() override;
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override;
  uint32_t do_enclosure_count(uint32_t controller) override;
  void do_sleep_ms(uint32_t ms) override;
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override;
  void do_unlock_exchange(uint8_t enclosure) override;
  void do_speak_on(Console& console) override { console_ = &console; }

  Console* console_;  // not owned, never null
};

}  // namespace kvx
