/*
 * Forwards each transaction to the overriding hook and caps the reported byte count at the
 * pass-through buffer size; sleeps default to the platform sleep.
 */
#include "channel/driver_port.h"

#include <algorithm>

#include "platform/clock.h"

namespace kvx {

int DriverPort::i2c_transaction(PassThroughIn request, PassThroughOut response,
                                uint32_t* returned) {
  uint32_t count = 0;
  int rc = do_i2c_transaction(request, response, &count);
  *returned = std::min<uint32_t>(count, kPassThroughSize);
  return rc;
}

void DriverPort::do_sleep_ms(uint32_t ms) {
  platform_sleep_ms(ms);
}

}  // namespace kvx
