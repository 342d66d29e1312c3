#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace kvx {

bool platform_random_bytes(std::span<uint8_t> out) {
  // CNG takes ULONG lengths: larger requests go in pieces.
  while (!out.empty()) {
    const size_t n = std::min<size_t>(out.size(), std::numeric_limits<ULONG>::max());
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out = out.subspan(n);
  }
  return true;
}

}  // namespace kvx
