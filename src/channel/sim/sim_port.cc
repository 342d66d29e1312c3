/*
 * Adapts the in-process virtual driver to DriverPort. The constructor turns SimPortOptions into
 * sim::DriverOptions and keeps one VirtualDriver, to which each do_ method forwards. Pauses
 * instead go through pause_under with the port's timing. A lock request never reaches the driver
 * when the timing turns the exchange lock off.
 */
#include "channel/sim/sim_port.h"

#include "sim/virtual_driver.h"

namespace kvx {

// Frames pass between the two layers unchanged, so both sizes must agree at compile time.
static_assert(sim::kPassThroughSize == kPassThroughSize);

namespace {

sim::DriverOptions driver_options(const SimPortOptions& o) {
  sim::DriverOptions d;
  d.dir = o.dir;
  d.set.boards = o.boards;
  d.set.chip_given = o.chip_given;
  // chip is set either way, m054 unless m487 was named; chip_given is passed on separately.
  d.set.chip = o.m487 ? sim::Chip::kM487 : sim::Chip::kM054;
  d.legacy_only = o.legacy;
  d.console = o.console;
  return d;
}

}  // namespace

// options_ is declared before driver_, so it is filled first and driver_options reads the member
// rather than the moved-from parameter.
SimPort::SimPort(SimPortOptions options)
    : options_(std::move(options)),
      driver_(std::make_unique<sim::VirtualDriver>(driver_options(options_))) {}

SimPort::~SimPort() = default;

bool SimPort::fits_stored_set(std::string* error) const {
  return driver_->fits_stored_set(error);
}

uint32_t SimPort::do_version() {
  return driver_->version();
}

int SimPort::do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                uint32_t* returned) {
  return driver_->transaction(request, response, returned);
}

uint32_t SimPort::do_enclosure_count(uint32_t controller) {
  return driver_->enclosure_count(controller);
}

void SimPort::do_sleep_ms(uint32_t ms) {
  pause_under(options_.timing, ms);
}

// With no-exchange-lock, every request reports the lock held without touching the board's lock
// file.
ExchangeLock SimPort::do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms, std::string* error) {
  if (!options_.timing.exchange_lock) return ExchangeLock::kHeld;
  return driver_->lock_exchange(enclosure, timeout_ms, error);
}

void SimPort::do_unlock_exchange(uint8_t enclosure) {
  driver_->unlock_exchange(enclosure);
}

void SimPort::do_speak_on(Console& console) {
  driver_->speak_on(console);
}

}  // namespace kvx
