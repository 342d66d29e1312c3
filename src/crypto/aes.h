#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvx {

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAes128KeySize = 16;

/// AES-128-CBC over whole blocks, no padding. `in` and `out` have the same length, a multiple of
/// 16. false (nothing defined in out) when the length is not whole blocks or the backend failed.
[[nodiscard]] bool aes128_cbc_encrypt(std::span<const uint8_t, kAes128KeySize> key,
                                      std::span<const uint8_t, kAesBlockSize> iv,
                                      std::span<const uint8_t> in, std::span<uint8_t> out);
[[nodiscard]] bool aes128_cbc_decrypt(std::span<const uint8_t, kAes128KeySize> key,
                                      std::span<const uint8_t, kAesBlockSize> iv,
                                      std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace kvx
