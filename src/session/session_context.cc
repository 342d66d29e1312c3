/*
 * Builds and edits the session record. reset returns every field to its default, fills the two
 * derivation constants, and loads the user name and key from the platform settings. When a setting
 * is too long, it prints a notice and uses the built-in value instead. The name and key setters
 * share one helper that zero-fills the array, copies the value and stores its length; it refuses
 * an over-long value without touching either.
 */
#include "session/session_context.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/settings.h"

namespace kvx {

namespace {

template <size_t N>
[[nodiscard]] bool assign_key(std::array<uint8_t, N>& field, uint8_t& length,
                              std::span<const uint8_t> value, size_t most) {
  // The check comes before anything is written, so a refusal leaves both the old value and its
  // length intact.
  if (value.size() > most) return false;
  field.fill(0);
  std::copy(value.begin(), value.end(), field.begin());
  length = static_cast<uint8_t>(value.size());
  return true;
}

}  // namespace

void SessionContext::reset(Console& console) {
  *this = SessionContext{};
  k1_constant.fill(0x01);
  k2_constant.fill(0x02);
  // A setting too long for its field is refused, by name, and the built-in value stays.
  if (!assign_key(name, name_length,
                  text_bytes(platform_setting_or(kNetUserSetting, kDefaultNetUser)),
                  kSessionNameWidth - 1)) {
    console.print("%s: at most %u characters; using \"%s\"\n", kNetUserSetting,
                  static_cast<unsigned>(kSessionNameWidth - 1), kDefaultNetUser);
    (void)assign_key(name, name_length, text_bytes(kDefaultNetUser), kSessionNameWidth - 1);
  }
  // This overwrites the length just assigned: after reset, name_length is 16 whatever the name's
  // length, e.g. 16 rather than 3 for "kv0".
  name_length = kSessionNameWidth;  // set from the name when a session is opened
  uint8_t unused = 0;
  if (!assign_key(kuid, unused, text_bytes(platform_setting_or(kNetKeySetting, kDefaultNetKey)),
                  kSessionKeyWidth)) {
    // The refused value is a secret: it is not shown.
    console.print("%s: at most %u characters; using the built-in key\n", kNetKeySetting,
                  static_cast<unsigned>(kSessionKeyWidth));
    (void)assign_key(kuid, unused, text_bytes(kDefaultNetKey), kSessionKeyWidth);
  }
  // A shorter key stays zero-padded to the full width, so "583104" enters the derivations as those
  // 6 bytes followed by 14 zeros.
  kuid_length = kSessionKeyWidth;
}

bool set_user_name(SessionContext& c, std::span<const uint8_t> name) {
  return assign_key(c.name, c.name_length, name, kSessionNameWidth - 1);
}

bool set_kuid(SessionContext& c, std::span<const uint8_t> key) {
  return assign_key(c.kuid, c.kuid_length, key, kSessionKeyWidth);
}

bool set_kg(SessionContext& c, std::span<const uint8_t> key) {
  return assign_key(c.kg, c.kg_length, key, kSessionKeyWidth);
}

void set_role(SessionContext& c, uint8_t role) {
  c.role_m = role;
}

void set_sid_c(SessionContext& c, uint32_t sid_c) {
  c.sid_c = sid_c;
}

}  // namespace kvx
