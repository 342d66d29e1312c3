/*
 * Provides the public digest and AES calls that are the same whatever backend sits below, and
 * forwards the actual work to crypto_backend. AES lengths are checked here, so the backend only
 * ever sees non-empty, whole-block input with output of equal length.
 */
#include "crypto/backend.h"

namespace kvx {

namespace {

bool aes_cbc(bool encrypt, std::span<const uint8_t, kAes128KeySize> key,
             std::span<const uint8_t, kAesBlockSize> iv, std::span<const uint8_t> in,
             std::span<uint8_t> out) {
  // For example, a 20-byte input or an output of a different length is refused here.
  if (in.size() % kAesBlockSize != 0 || out.size() != in.size()) return false;
  // An empty input is a valid whole-block case, but the backend requires a non-empty input, so
  // success is returned without calling it.
  if (in.empty()) return true;
  return crypto_backend::aes128_cbc(encrypt, key, iv, in, out);
}

}  // namespace

Sha1Digest sha1(std::span<const uint8_t> data) {
  Sha1Digest d{};
  // On failure the digest may be partly written, so it is zeroed. Callers get no separate failure
  // signal.
  if (!crypto_backend::digest(HashAlg::kSha1, data, d)) d.fill(0);
  return d;
}

Sha256Digest sha256(std::span<const uint8_t> data) {
  Sha256Digest d{};
  if (!crypto_backend::digest(HashAlg::kSha256, data, d)) d.fill(0);
  return d;
}

bool aes128_cbc_encrypt(std::span<const uint8_t, kAes128KeySize> key,
                        std::span<const uint8_t, kAesBlockSize> iv, std::span<const uint8_t> in,
                        std::span<uint8_t> out) {
  return aes_cbc(true, key, iv, in, out);
}

bool aes128_cbc_decrypt(std::span<const uint8_t, kAes128KeySize> key,
                        std::span<const uint8_t, kAesBlockSize> iv, std::span<const uint8_t> in,
                        std::span<uint8_t> out) {
  return aes_cbc(false, key, iv, in, out);
}

}  // namespace kvx
