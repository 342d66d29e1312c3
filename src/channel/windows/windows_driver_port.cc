/*
 * Forwards each DriverPort hook to the process-wide driver interface. The version, pass-through
 * and enclosure-count calls take the port's current console, so initialisation messages land
 * wherever do_speak_on last pointed it. Sleeping and the per-board exchange lock go straight to
 * the driver library.
 */
#include "channel/windows/windows_driver_port.h"

#include "channel/windows/driver_library.h"

namespace kvx {

uint32_t WindowsDriverPort::do_version() {
  return kvx_get_version(*console_);
}

int WindowsDriverPort::do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                          uint32_t* returned) {
  return kvx_i2c_passthrough(*console_, request, response, returned);
}

uint32_t WindowsDriverPort::do_enclosure_count(uint32_t controller) {
  return kvx_get_enclosure_count(*console_, controller);
}

void WindowsDriverPort::do_sleep_ms(uint32_t ms) {
  driver_sleep_ms(ms);
}

// `error` receives the reason when the result is kFailed, as the abandoned-mutex test shows.
ExchangeLock WindowsDriverPort::do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                                 std::string* error) {
  return driver_lock_exchange(enclosure, timeout_ms, error);
}

void WindowsDriverPort::do_unlock_exchange(uint8_t enclosure) {
  driver_unlock_exchange(enclosure);
}

}  // namespace kvx
