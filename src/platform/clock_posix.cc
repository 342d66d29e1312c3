/*
 * Implements the sleep and tick with POSIX nanosleep and the monotonic clock.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace kvx {

void platform_sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the remaining time in ts, so looping sleeps the full pause.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t platform_tick_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace kvx
