#pragma once

#include <cstdint>
#include <span>

#include "platform/console.h"
#include "session/session_context.h"

namespace kvx {

// Key derivation and payload protection of the secure session, over the session context.
// Algorithm numbers: 0 none, 1 HMAC-SHA1, any other HMAC-SHA256 (payloads: 0 plain, else
// AES-128-CBC).

/// Authentication algorithms a console asks for.
inline constexpr uint8_t kAuthHmacSha1 = 1;
inline constexpr uint8_t kAuthHmacSha256 = 3;

inline constexpr uint32_t kAuthCodeWidth = 20;   // RAKP2 and RAKP3 codes
inline constexpr uint32_t kIcvWidthSha1 = 12;    // RAKP4 value, HMAC-SHA1-96
inline constexpr uint32_t kIcvWidthSha256 = 16;  // RAKP4 value, HMAC-SHA256-128
inline constexpr uint32_t kDecryptedMost = 64;

constexpr uint32_t icv_width(uint8_t alg) {
  return alg == 1 ? kIcvWidthSha1 : kIcvWidthSha256;
}

int32_t gen_sik(Console& console, SessionContext& c, uint8_t alg);
int32_t gen_k1(Console& console, SessionContext& c, uint8_t alg);
int32_t gen_k2(Console& console, SessionContext& c, uint8_t alg);
/// Writes the 20-byte RAKP3 code to `out` (at least 20 bytes) and its length, 0 for algorithm 0.
int32_t gen_rakp3_authcode(Console& console, SessionContext& c, uint8_t alg, std::span<uint8_t> out,
                           uint32_t* length);
/// 0 when the received 20 bytes are the expected RAKP2 code.
int32_t rakp2_hmac_matches(Console& console, SessionContext& c, uint8_t alg,
                           std::span<const uint8_t> received);
/// 0 when the received value (12 or 16 bytes) is the expected RAKP4 integrity check value.
int32_t rakp4_hmac_matches(Console& console, SessionContext& c, uint8_t alg,
                           std::span<const uint8_t> received);
void gen_iv(SessionContext& c);
/// false when the secure random source failed (Rm is then all zero).
[[nodiscard]] bool gen_console_random(Console& console, SessionContext& c);
/// From the operating system's secure source; false when it failed.
[[nodiscard]] bool random_bytes(Console& console, std::span<uint8_t> out);

/// 0, or 1 when the plaintext does not fit the work buffer. `out` must hold the padded length.
int32_t encrypt_payload(Console& console, SessionContext& c, uint8_t alg,
                        std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* out_length);
/// 0; 1 when the decryption produced 0 bytes or the input does not fit the work buffer.
int32_t decrypt_payload(Console& console, SessionContext& c, uint8_t alg,
                        std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* out_length);

/// Session hex dump; `masked` shows every byte as "**" (secret keys keep only their length).
void session_dump(Console& console, std::span<const uint8_t> bytes, bool masked = false);

/// Self tests over "abc": 0 when the digest is the published one.
int32_t sha1_self_test(Console& console);
int32_t sha256_self_test(Console& console);

}  // namespace kvx
