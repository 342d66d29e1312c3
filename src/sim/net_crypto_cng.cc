#include "sim/net_crypto.h"

#include "crypto/aes.h"
#include "crypto/digest.h"
#include "crypto/random.h"

// Windows has no libcrypto: here the board's primitives share CNG with the tool's crypto layer.
// The independent cross-check of the two sides runs in the Linux build.

namespace kvx::sim {

std::array<uint8_t, kSha256Size> net_sha256(std::span<const uint8_t> data) {
  return sha256(data);
}

std::array<uint8_t, kSha1Size> net_sha1(std::span<const uint8_t> data) {
  return sha1(data);
}

size_t net_hmac(bool sha256, std::span<const uint8_t> key, std::span<const uint8_t> data,
                std::span<uint8_t, kSha256Size> out) {
  const HashAlg alg = sha256 ? HashAlg::kSha256 : HashAlg::kSha1;
  return hmac(alg, key, data, out.first(digest_size(alg)));
}

bool net_aes128_cbc(bool encrypt, std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> iv,
                    std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() % 16 != 0 || out.size() < in.size()) return false;
  if (in.empty()) return true;
  const std::span<uint8_t> dest = out.first(in.size());
  return encrypt ? aes128_cbc_encrypt(key, iv, in, dest) : aes128_cbc_decrypt(key, iv, in, dest);
}

void net_random(std::span<uint8_t> out) {
  if (!secure_random_bytes(out)) {
    // A board without entropy still answers; its numbers are then merely distinct.
    clock_bytes(out);
  }
}

}  // namespace kvx::sim
