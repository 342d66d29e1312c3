/*
 * Builds the fixed-size payloads of the network user commands: a 16-byte name field, then a
 * password digest, a second name, or a transformed password block followed by its key. Names are
 * cut to 16 bytes and zero-padded.
 */
#include "protocol/netuser_payload.h"

#include <algorithm>
#include <cstring>

#include "crypto/digest.h"
#include "crypto/random.h"
#include "crypto/tea.h"

namespace kvx {

namespace {

// Zero-fills the field first, so "admin" gives 5 bytes then 11 zeros; a text of 16 or more
// characters fills the field with no terminator.
void copy_field(const char* text, std::span<uint8_t> field) {
  std::fill(field.begin(), field.end(), uint8_t{0});
  const size_t n = std::min(std::strlen(text), field.size());
  std::memcpy(field.data(), text, n);
}

}  // namespace

void build_login_payload(const char* user, const char* password,
                         std::span<uint8_t, kLoginPayloadSize> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  copy_field(user, out.subspan(0, kNetNameWidth));
  // The digest covers the whole password, however long, and fills bytes 16 to 47.
  const auto digest = sha256({reinterpret_cast<const uint8_t*>(password), std::strlen(password)});
  std::copy(digest.begin(), digest.end(), out.begin() + kNetNameWidth);
}

void build_rename_payload(const char* old_name, const char* new_name,
                          std::span<uint8_t, kRenamePayloadSize> out) {
  copy_field(old_name, out.subspan(0, kNetNameWidth));
  copy_field(new_name, out.subspan(kNetNameWidth, kNetNameWidth));
}

void transform_password_block(std::span<uint8_t, kPasswordPayloadSize> out) {
  // Bytes 16 to 31 are processed as two 8-byte blocks, both under the key held at bytes 32 to 47.
  std::span<const uint8_t, 16> key = out.subspan<32, 16>();
  tea_decrypt_block(out.subspan<16, 8>(), key);
  tea_decrypt_block(out.subspan<24, 8>(), key);
}

bool build_password_block(const char* user, const char* new_password,
                          std::span<uint8_t, kPasswordPayloadSize> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  copy_field(user, out.subspan(0, kNetNameWidth));
  // The key travels beside the block, so its only job is to differ between changes; a secure
  // source is still the one to draw it from.
  std::array<uint8_t, 4> value{};
  if (!secure_random_bytes(value)) return false;
  const auto digest = sha256(value);
  // The 16-byte key is the XOR of the digest's two halves.
  for (size_t i = 0; i < 16; ++i) out[32 + i] = digest[i] ^ digest[16 + i];
  // The key must already be in place when the password is copied and transformed, because the
  // transform reads it from the buffer.
  copy_field(new_password, out.subspan(kNetNameWidth, kNetNameWidth));
  transform_password_block(out);
  return true;
}

}  // namespace kvx
