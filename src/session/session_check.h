#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "channel/device_channel.h"
#include "session/session_context.h"

namespace kvx {

// A check of the network account: establish a session, carry one data message through it and
// close it. The outcome is a record; printers read it, and no key ever enters it.

/// How a check ended.
enum class SessionVerdict : uint8_t {
  kEstablished,  // established, the data message answered and the session was closed
  kRefused,      // the board refused: a status in a response, or the user's key is not its key
  kFailed,       // an exchange failed, a message did not check out, or the session stayed open
};

/// What became of the data message. How the board answers it is the board's business: an answer
/// that passes the session's checks counts, whether it carries the bytes sent or others.
enum class DataOutcome : uint8_t {
  kNotSent,      // no session to send it through
  kMatched,      // the answer unwrapped to the bytes sent
  kDiffers,      // the answer unwrapped to other bytes
  kNotData,      // the answer is not a data message
  kChannel,      // the exchange failed
  kCutShort,     // fewer bytes arrived than the answer's header declares
  kUnprotected,  // not protected as the session agreed: in the clear, or no whole cipher blocks
};

/// Whether the answer was a data message that passed every check.
constexpr bool answer_accepted(DataOutcome outcome) {
  return outcome == DataOutcome::kMatched || outcome == DataOutcome::kDiffers;
}

struct SessionCheckRecord {
  static constexpr const char* kKind = "session_check";
  std::array<char, kSessionNameWidth> user{};  // zero-terminated
  uint8_t requested_auth_alg = 0;
  bool established = false;
  SessionEnd end = SessionEnd::kNone;  // why it was not established
  uint8_t end_type = 0;
  uint8_t end_status = 0;
  uint8_t auth_alg = 0;  // granted; valid once established
  uint8_t integrity_alg = 0;
  uint8_t crypt_alg = 0;
  uint32_t session_id = 0;
  DataOutcome data = DataOutcome::kNotSent;
  uint32_t data_sent = 0;      // payload bytes sent
  uint32_t data_answered = 0;  // payload bytes the answer carried
  bool closed = false;
  SessionVerdict verdict = SessionVerdict::kFailed;
};

/// Attempts the establishment makes while the board asks to try again.
inline constexpr int32_t kSessionCheckAttempts = 3;

/// Reads the answer to the data message `sent` of the established session `c`, of which `arrived`
/// bytes came through the channel; `answered` gets the payload length it declares (at most what a
/// frame carries). Prints the session's own warnings.
DataOutcome check_data_answer(Console& console, SessionContext& c, std::span<const uint8_t> sent,
                              std::span<const uint8_t> answer, uint32_t arrived,
                              uint32_t* answered);

/// Runs the check with the account and algorithms in the session context. Prints only the
/// session's own messages, and its traces when `trace` is set.
SessionCheckRecord session_check(BoardLink& link, SessionContext& c, uint8_t trace);

}  // namespace kvx
