/*
 * Transforms an 8-byte block in place under a 16-byte key with 32 add-shift-xor rounds, reading
 * its halves little-endian and writing them back big-endian.
 */
#include "sim/net_crypto.h"

#include "platform/bytes.h"

namespace kvx::sim {

void net_tea_restore(std::span<uint8_t, 8> block, std::span<const uint8_t, 16> key) {
  uint32_t y = load_le32(block, 0), z = load_le32(block, 4), sum = 0;
  const uint32_t k[4] = {load_be32(key, 0), load_be32(key, 4), load_be32(key, 8),
                         load_be32(key, 12)};
  for (int i = 0; i < 32; ++i) {
    // The sum grows before each round uses it, so the first round already adds the constant once.
    sum += 0x9E3779B9u;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
  (void)store_be32(block, 0, y);
  (void)store_be32(block, 4, z);
}

}  // namespace kvx::sim
