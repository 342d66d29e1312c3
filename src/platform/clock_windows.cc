#include "platform/clock.h"

#include <windows.h>

namespace kvx {

void platform_sleep_ms(uint32_t ms) {
  Sleep(ms);
}

uint32_t platform_tick_ms() {
  // The low 32 bits wrap like the POSIX tick; callers only take differences.
  return static_cast<uint32_t>(GetTickCount64());
}

}  // namespace kvx
