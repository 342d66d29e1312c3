#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include "platform/console.h"

namespace kvx {

inline constexpr size_t kSessionNameWidth = 16;
inline constexpr size_t kSessionKeyWidth = 20;  // Kuid and Kg
inline constexpr size_t kRandomWidth = 16;      // Rm, Rc, GUIDc
inline constexpr size_t kDerivedWidth = 32;     // SIK, K1, K2
inline constexpr size_t kIvWidth = 16;
inline constexpr size_t kWorkBufferSize = 256;

/// Session states.
enum SessionState : uint32_t {
  kSessionIdle = 0,
  kOpenSent = 1,
  kOpenDone = 2,
  kRakp1Sent = 3,
  kRakp2Done = 4,
  kRakp3Sent = 5,
  kEstablished = 6,
  kCloseSent = 7,
  kAbortSent = 8,
};

/// What ended the last establishment, so that a caller can tell the board's refusal from a
/// failure. The session's own messages stay as they are.
enum class SessionEnd : uint8_t {
  kNone,            // established, or nothing tried yet
  kStatus,          // a response carried a nonzero status (`end_status`, in `end_type`)
  kAuthentication,  // the RAKP2 code is not the one this user's key gives
  kIntegrity,       // the RAKP4 integrity check value is wrong
  kMalformed,       // a response was not the message expected (`end_type`)
  kChannel,         // an exchange failed (`end_type`: the request)
  kLocal,           // no random number or key could be made here
};

struct SessionContext;

/// Payload wrap (direction nonzero) or unwrap (0) of a data message under the session's keys.
using CryptoHook = int32_t (*)(Console& console, SessionContext& c, uint8_t alg, const uint8_t* in,
                               uint32_t in_length, uint8_t* out, uint32_t out_size,
                               uint8_t direction);

/// The secure session's record: one per board, in its board context.
struct SessionContext {
  uint8_t requested_auth_alg = 1;
  uint8_t requested_integrity_alg = 1;
  uint8_t requested_crypt_alg = 1;
  uint8_t auth_alg = 1;
  uint8_t integrity_alg = 1;
  uint8_t crypt_alg = 1;
  uint32_t sid_m = 0xA0A2A3A4;
  uint8_t role_m = 0x14;
  uint8_t name_length = 16;
  uint8_t kuid_length = 20;
  uint8_t sik_length = 32;
  std::array<uint8_t, kSessionNameWidth> name{};
  std::array<uint8_t, kSessionKeyWidth> kuid{};
  uint8_t k1_length = 32;
  uint8_t k2_length = 32;
  uint32_t iv_length = kIvWidth;
  std::array<uint8_t, kSessionKeyWidth> k1_constant{};
  std::array<uint8_t, kSessionKeyWidth> k2_constant{};
  uint8_t rakp_status = 0;
  uint32_t state = kSessionIdle;
  uint32_t sid_c = 0;
  uint8_t kg_length = 0;
  uint8_t trace = 0;
  std::array<uint8_t, kRandomWidth> rm{};
  std::array<uint8_t, kRandomWidth> rc{};
  std::array<uint8_t, kRandomWidth> guid_c{};
  std::array<uint8_t, kSessionKeyWidth> kg{};
  uint32_t next_sequence = 0;
  std::array<uint8_t, kDerivedWidth> sik{};
  std::array<uint8_t, kDerivedWidth> k1{};
  std::array<uint8_t, kDerivedWidth> k2{};
  std::array<uint8_t, kIvWidth> iv{};
  std::array<uint8_t, kWorkBufferSize> work{};
  SessionEnd end = SessionEnd::kNone;
  uint8_t end_type = 0;  // payload type of the message that ended it
  uint8_t end_status = 0;
  CryptoHook crypto_hook = nullptr;  // set while a session is established

  /// Initial values; the user name and key come from the settings KVX_NET_USER and KVX_NET_KEY.
  void reset(Console& console);
};

/// Setters that keep a field and its length together. false (nothing changed) when the value is
/// too long: a user name keeps room for its terminating zero (at most 15), a key at most 20.
[[nodiscard]] bool set_user_name(SessionContext& c, std::span<const uint8_t> name);
[[nodiscard]] bool set_kuid(SessionContext& c, std::span<const uint8_t> key);
[[nodiscard]] bool set_kg(SessionContext& c, std::span<const uint8_t> key);
void set_role(SessionContext& c, uint8_t role);
void set_sid_c(SessionContext& c, uint32_t sid_c);

}  // namespace kvx
