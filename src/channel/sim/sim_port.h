#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channel/driver_port.h"
#include "channel/port_timing.h"
#include "platform/console.h"

namespace kvx {

namespace sim {
class VirtualDriver;
}

/// How `sim:` in KVX_PORT sets up the in-process virtual board.
struct SimPortOptions {
  std::string dir;
  uint32_t boards = 0;      // 0: whatever DIR holds (one board for a new DIR)
  bool chip_given = false;  // otherwise keep DIR's chip (m054 for a new DIR)
  bool m487 = false;
  bool legacy = false;  // a driver that knows only the legacy layout
  PortTiming timing;
  Console* console = nullptr;  // where the board says what went wrong; nullptr: standard error
};

/// The virtual board, run in this process. Its state lives in the options' directory (made on
/// first use), shared safely with other processes using it; a board's exchange lock is a lock
/// file in its state.
class SimPort final : public DriverPort {
 public:
  explicit SimPort(SimPortOptions options);
  ~SimPort() override;

  const SimPortOptions& options() const { return options_; }

  /// False, with the reason, when the directory already holds a set of another chip or board
  /// count than the options name. Touches nothing.
  [[nodiscard]] bool fits_stored_set(std::string* error) const;

 private:
  uint32_t do_version() override;
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override;
  uint32_t do_enclosure_count(uint32_t controller) override;
  void do_sleep_ms(uint32_t ms) override;
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override;
  void do_unlock_exchange(uint8_t enclosure) override;
  void do_speak_on(Console& console) override;

  SimPortOptions options_;
  std::unique_ptr<sim::VirtualDriver> driver_;
};

}  // namespace kvx
