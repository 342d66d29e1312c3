/*
 * Passes the request unchanged to the platform's random source and returns its result.
 */
#include "crypto/random.h"

#include "platform/random.h"

namespace kvx {

bool secure_random_bytes(std::span<uint8_t> out) {
  return platform_random_bytes(out);
}

}  // namespace kvx
