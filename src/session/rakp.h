#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "channel/device_channel.h"
#include "session/session_context.h"

namespace kvx {

// Session establishment with the MCU's network function: open session, RAKP 1 to 4, close and
// abort. Step results: 0 success, 1 failure, 2 retry.

inline constexpr uint32_t kSessionHeaderSize = 16;
inline constexpr uint8_t kSessionMagic0 = 0xBE;
inline constexpr uint8_t kSessionMagic1 = 0xBF;

enum PayloadType : uint8_t {
  kOpenRequest = 0x10,
  kOpenResponse = 0x11,
  kRakp1 = 0x12,
  kRakp2 = 0x13,
  kRakp3 = 0x14,
  kRakp4 = 0x15,
  kCloseRequest = 0x16,
  kCloseResponse = 0x17,
  kDataOut = 0x18,
  kDataIn = 0x19,
  kAbort = 0x20,
};

/// Header fields an incoming data message is read by.
inline constexpr size_t kSessionLengthAt = 2;  // u16: the payload length
inline constexpr size_t kSessionFlagAt = 7;    // the payload flag: 0, the payload is in the clear

inline constexpr uint32_t kSessionStatusRetry = 6;
inline constexpr uint32_t kRetryPauseMs = 500;

void set_crypto_hook(SessionContext& c, CryptoHook hook);
CryptoHook crypto_hook(const SessionContext& c);

/// One request and its response (none when `response` is empty) through the channel, with the
/// step's traces under `name`. false when the channel failed; the failure is printed.
[[nodiscard]] bool session_exchange(BoardLink& link, SessionContext& c, const char* name,
                                    std::span<const uint8_t> request, std::span<uint8_t> response);

void session_header(SessionContext& c, std::span<uint8_t> buffer, uint16_t payload_length,
                    uint8_t payload_type, uint32_t session_id, uint8_t payload_flag);

int32_t open_auth_session(BoardLink& link, SessionContext& c, int32_t retries, uint8_t trace);
int32_t close_auth_session(BoardLink& link, SessionContext& c);

int32_t open_session(BoardLink& link, SessionContext& c);
int32_t authen_rakp1(BoardLink& link, SessionContext& c);
int32_t authen_rakp3(BoardLink& link, SessionContext& c);
int32_t open_session_rsp(Console& console, SessionContext& c, std::span<const uint8_t> response);
int32_t auth_rakp2_rsp(Console& console, SessionContext& c, std::span<const uint8_t> response);
int32_t auth_rakp4_rsp(Console& console, SessionContext& c, std::span<const uint8_t> response);
int32_t close_session(BoardLink& link, SessionContext& c);
int32_t close_session_rsp(Console& console, SessionContext& c, std::span<const uint8_t> response);
void abort_session(BoardLink& link, SessionContext& c);

/// Whether an incoming message has a data message's header: the magic and a data message type.
[[nodiscard]] bool is_data_message(std::span<const uint8_t> message);

/// Returns 0; 1 when the message does not fit `out` or an incoming header is not a data message.
int32_t callback_crypto_fn(Console& console, SessionContext& c, uint8_t alg, const uint8_t* in,
                           uint32_t in_length, uint8_t* out, uint32_t out_size, uint8_t direction);

/// Prints the session context; the keys show only their lengths.
void dump_session(Console& console, SessionContext& c, const char* title);

}  // namespace kvx
