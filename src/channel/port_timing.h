#pragma once

#include <cstdint>

namespace kvx {

/// What the ports of the virtual board (in-process and remote) share: how the tool's pauses pass
/// and whether the tool holds its exchanges.
struct PortTiming {
  bool fast = false;          // pauses are instant
  int32_t pause_ms = -1;      // 0 or more: every pause takes this long instead of its own length
  bool exchange_lock = true;  // off only to show in tests what the lock prevents
};

/// One pause of the tool under `timing`.
void pause_under(const PortTiming& timing, uint32_t ms);

}  // namespace kvx
