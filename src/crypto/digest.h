#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kvx {

enum class HashAlg : uint8_t { kSha1, kSha256 };

inline constexpr size_t kSha1DigestSize = 20;
inline constexpr size_t kSha256DigestSize = 32;
inline constexpr size_t kMaxDigestSize = kSha256DigestSize;
using Sha1Digest = std::array<uint8_t, kSha1DigestSize>;
using Sha256Digest = std::array<uint8_t, kSha256DigestSize>;

constexpr size_t digest_size(HashAlg alg) {
  return alg == HashAlg::kSha1 ? kSha1DigestSize : kSha256DigestSize;
}

/// One-shot digests (FIPS 180-4).
Sha1Digest sha1(std::span<const uint8_t> data);
Sha256Digest sha256(std::span<const uint8_t> data);

/// Incremental digest. A backend that fails (out of memory) makes finish() report false.
class Digest {
 public:
  explicit Digest(HashAlg alg);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(std::span<const uint8_t> data);
  /// Writes the digest (out must hold digest_size bytes) and starts over.
  [[nodiscard]] bool finish(std::span<uint8_t> out);

  struct Backend;

 private:
  HashAlg alg_;
  Backend* backend_;
};

/// HMAC (RFC 2104) keyed with `key` over `data`, cut to out.size() bytes at most; returns the
/// number of bytes written (0 when the backend failed).
size_t hmac(HashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data,
            std::span<uint8_t> out);
inline size_t hmac_sha1(std::span<const uint8_t> key, std::span<const uint8_t> data,
                        std::span<uint8_t> out) {
  return hmac(HashAlg::kSha1, key, data, out);
}
inline size_t hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> data,
                          std::span<uint8_t> out) {
  return hmac(HashAlg::kSha256, key, data, out);
}

}  // namespace kvx
