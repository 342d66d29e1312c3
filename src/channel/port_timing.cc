/*
 * Carries out one pause: none when fast, otherwise pause_ms when it is zero or more, otherwise the
 * requested length.
 */
#include "channel/port_timing.h"

#include "platform/clock.h"

namespace kvx {

void pause_under(const PortTiming& timing, uint32_t ms) {
  if (timing.fast) return;
  platform_sleep_ms(timing.pause_ms >= 0 ? static_cast<uint32_t>(timing.pause_ms) : ms);
}

}  // namespace kvx
