#pragma once

#include <cstdint>

namespace kvx {

/// Real millisecond sleep. Tool code pauses through its driver port, which may make pauses
/// instant or record them; only ports and servers call this directly.
void platform_sleep_ms(uint32_t ms);

/// Millisecond tick count of a monotonic clock.
uint32_t platform_tick_ms();

}  // namespace kvx
