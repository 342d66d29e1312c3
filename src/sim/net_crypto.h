#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

// The network function's own primitives, straight over libcrypto: the virtual board computes its
// codes and keys without the tool's code, so a test of one against the other means something.
// (On Windows they go through the crypto layer's CNG backend.)

namespace kvx::sim {

inline constexpr size_t kSha1Size = 20;
inline constexpr size_t kSha256Size = 32;

std::array<uint8_t, kSha256Size> net_sha256(std::span<const uint8_t> data);
std::array<uint8_t, kSha1Size> net_sha1(std::span<const uint8_t> data);

/// HMAC-SHA1 (sha256 false) or HMAC-SHA256, whole digest; returns its length (0: failed).
size_t net_hmac(bool sha256, std::span<const uint8_t> key, std::span<const uint8_t> data,
                std::span<uint8_t, kSha256Size> out);

/// AES-128-CBC over whole blocks; false when the backend failed.
[[nodiscard]] bool net_aes128_cbc(bool encrypt, std::span<const uint8_t, 16> key,
                                  std::span<const uint8_t, 16> iv, std::span<const uint8_t> in,
                                  std::span<uint8_t> out);

/// Undoes the password block's transform on one 8-byte half: the tool decrypts with TEA (words
/// read big-endian, written little-endian), so the board encrypts the other way round.
void net_tea_restore(std::span<uint8_t, 8> block, std::span<const uint8_t, 16> key);

/// Random bytes for the board's own numbers.
void net_random(std::span<uint8_t> out);

/// Bytes that differ from call to call, drawn from the clock: the board's numbers when the system
/// has no random source.
inline void clock_bytes(std::span<uint8_t> out) {
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (uint8_t& b : out) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    b = static_cast<uint8_t>(x >> 56);
  }
}

}  // namespace kvx::sim
