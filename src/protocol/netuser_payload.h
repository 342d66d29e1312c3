#pragma once

#include <cstdint>
#include <span>

namespace kvx {

inline constexpr uint32_t kNetNameWidth = 16;
inline constexpr uint32_t kLoginPayloadSize = 48;
inline constexpr uint32_t kRenamePayloadSize = 32;
inline constexpr uint32_t kPasswordPayloadSize = 48;
/// What follows the user name in the login and password payloads and is never shown: the digest,
/// or the password block and its key.
inline constexpr uint32_t kNetSecretWidth = 32;
static_assert(kNetNameWidth + kNetSecretWidth == kLoginPayloadSize);
static_assert(kNetNameWidth + kNetSecretWidth == kPasswordPayloadSize);

/// User name's first 16 characters, then the SHA-256 digest of the whole password.
void build_login_payload(const char* user, const char* password,
                         std::span<uint8_t, kLoginPayloadSize> out);

/// Current name's and new name's first 16 characters each.
void build_rename_payload(const char* old_name, const char* new_name,
                          std::span<uint8_t, kRenamePayloadSize> out);

/// User name, the new password transformed under a fresh key, and the key. false when no random
/// key could be drawn (nothing is to be sent then).
[[nodiscard]] bool build_password_block(const char* user, const char* new_password,
                                        std::span<uint8_t, kPasswordPayloadSize> out);

/// The transform of the password block under a given key (bytes 32-47 of `out` must hold it).
void transform_password_block(std::span<uint8_t, kPasswordPayloadSize> out);

}  // namespace kvx
