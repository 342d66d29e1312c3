#include "platform/file_lock.h"

#include <algorithm>

#include "platform/clock.h"

namespace kvx {

namespace {

// Polling bounds of a bounded wait: short at first, so an exchange just ending is not missed
// by much, and never so long that a free lock sits idle.
constexpr uint32_t kFirstPollMs = 1;
constexpr uint32_t kLongestPollMs = 20;

}  // namespace

LockWait FileLock::lock_within(uint32_t timeout_ms, std::string* error) {
  const uint32_t start = platform_tick_ms();
  uint32_t pause = kFirstPollMs;
  for (;;) {
    const LockWait attempt = try_lock(error);
    if (attempt != LockWait::kBusy) return attempt;
    const uint32_t waited = platform_tick_ms() - start;
    if (waited >= timeout_ms) return LockWait::kBusy;
    platform_sleep_ms(std::min(pause, timeout_ms - waited));
    pause = std::min(pause * 2, kLongestPollMs);
  }
}

void FileLock::release() {
  unlock();
  fd_.reset();
  path_.clear();
}

}  // namespace kvx
