/*
 * Runs the 32 TEA cycles backwards over one block. sum starts at the value encryption ends with
 * and falls by kDelta after each cycle, reaching zero at the end. z is undone before y because
 * encryption changes y first and then z.
 */
#include "crypto/tea.h"

#include "platform/bytes.h"

namespace kvx {

void tea_decrypt_block(std::span<uint8_t, 8> block, std::span<const uint8_t, 16> key) {
  constexpr uint32_t kDelta = 0x9E3779B9u;
  uint32_t y = load_be32(block, 0);
  uint32_t z = load_be32(block, 4);
  const uint32_t k0 = load_be32(key, 0), k1 = load_be32(key, 4);
  const uint32_t k2 = load_be32(key, 8), k3 = load_be32(key, 12);
  uint32_t sum = kDelta * 32u;  // 0xC6EF3720
  for (int cycle = 0; cycle < 32; ++cycle) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= kDelta;
  }
  (void)store_le32(block, 0, y);
  (void)store_le32(block, 4, z);
}

}  // namespace kvx
