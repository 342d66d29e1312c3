#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel/driver_port.h"
#include "channel/sim/sim_port.h"

namespace kvx::testing {

/// One virtual board in `dir`, in-process, behind a port that records every pause instead of
/// taking it. A test that watches the frames overrides do_i2c_transaction and hands each on to
/// BoardPort's.
class BoardPort : public DriverPort {
 public:
  explicit BoardPort(const std::string& dir)
      : board_(SimPortOptions{.dir = dir, .boards = 1, .timing = {.fast = true}}) {}
  std::vector<uint32_t> sleeps;  // every pause asked for, in milliseconds

 protected:
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    return board_.i2c_transaction(request, response, returned);
  }

 private:
  uint32_t do_version() override { return board_.version(); }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return board_.enclosure_count(controller);
  }
  void do_sleep_ms(uint32_t ms) override { sleeps.push_back(ms); }
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override {
    return board_.lock_exchange(enclosure, timeout_ms, error);
  }
  void do_unlock_exchange(uint8_t enclosure) override { board_.unlock_exchange(enclosure); }

  SimPort board_;
};

}  // namespace kvx::testing
