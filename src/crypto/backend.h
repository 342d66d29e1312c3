#pragma once

// What each backend (libcrypto, CNG) supplies under the layer's public calls; the calls that are
// the same over any backend live in primitives.cc.

#include <cstdint>
#include <span>

#include "crypto/aes.h"
#include "crypto/digest.h"

namespace kvx::crypto_backend {

/// One-shot digest; `out` holds exactly digest_size(alg) bytes.
[[nodiscard]] bool digest(HashAlg alg, std::span<const uint8_t> data, std::span<uint8_t> out);

/// AES-128-CBC without padding over `in`: a non-empty whole number of blocks, `out` as long.
[[nodiscard]] bool aes128_cbc(bool encrypt, std::span<const uint8_t, kAes128KeySize> key,
                              std::span<const uint8_t, kAesBlockSize> iv,
                              std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace kvx::crypto_backend
