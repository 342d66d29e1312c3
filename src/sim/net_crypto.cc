/*
 * Wraps libcrypto's digest, HMAC, cipher and random calls into the fixed-size helpers the board's
 * network function uses; a failure comes back as a zero digest, a zero length or false.
 */
#include "sim/net_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kvx::sim {

std::array<uint8_t, kSha256Size> net_sha256(std::span<const uint8_t> data) {
  std::array<uint8_t, kSha256Size> d{};
  unsigned int n = 0;
  // When the digest fails the array is zeroed, so callers still get a fixed-size result.
  if (EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr) != 1) d.fill(0);
  return d;
}

std::array<uint8_t, kSha1Size> net_sha1(std::span<const uint8_t> data) {
  std::array<uint8_t, kSha1Size> d{};
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha1(), nullptr) != 1) d.fill(0);
  return d;
}

size_t net_hmac(bool sha256, std::span<const uint8_t> key, std::span<const uint8_t> data,
                std::span<uint8_t, kSha256Size> out) {
  unsigned int n = 0;
  // An empty key still passes HMAC a non-null pointer, with length zero.
  static const uint8_t kNoKey = 0;
  if (HMAC(sha256 ? EVP_sha256() : EVP_sha1(), key.empty() ? &kNoKey : key.data(),
           static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n) == nullptr) {
    return 0;
  }
  return n;
}

bool net_aes128_cbc(bool encrypt, std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> iv,
                    std::span<const uint8_t> in, std::span<uint8_t> out) {
  // Padding is turned off below, so the input must be whole 16-byte blocks and the output at least
  // as long; empty input succeeds without calling the backend.
  if (in.size() % 16 != 0 || out.size() < in.size()) return false;
  if (in.empty()) return true;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0, tail = 0;
  const bool ok =
      EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
  // The context is freed whether or not a step failed; the && chain stops at the first failure.
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void net_random(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    // A board without entropy still answers; its numbers are then merely distinct.
    clock_bytes(out);
  }
}

}  // namespace kvx::sim
