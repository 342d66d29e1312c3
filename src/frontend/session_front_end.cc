/*
 * Handles the "session check" command in two steps. prepare_session_check runs before the board is
 * reached: it checks the user and key settings and loads the user, key and algorithm from the
 * command words into the board's session context, and on any refusal it prints a message and
 * returns 1. run_session_check then opens the channel and runs session_check. It prints the record
 * through print_session_check, stores it as the board's reported result, closes the device and
 * turns the verdict into 0 or -1. A key typed on standard input passes through a zero-padded
 * fixed-width buffer, and both that buffer and the typed line are wiped before returning.
 */
#include "frontend/session_front_end.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/secret_input.h"
#include "platform/settings.h"
#include "protocol/board.h"
#include "session/keys.h"
#include "session/rakp.h"

namespace kvx {

namespace {

// The key read from standard input. It is kept at the field's full width, zero-padded, as the
// setting's key is, so that no trace shows its length.
[[nodiscard]] bool key_from_input(Board& board) {
  // A line longer than kSessionKeyWidth is refused with a message and nothing is set. A shorter
  // one is copied into the zeroed array, so the rest stays zero: "abc" becomes 'a','b','c'
  // followed by zeros to the full width.
  Console& console = board.console();
  std::string typed;
  if (!read_secret_line(&typed)) {
    console.message(Severity::kError, "no key could be read from standard input\n");
    return false;
  }
  std::array<uint8_t, kSessionKeyWidth> key{};
  const bool fits = typed.size() <= key.size();
  if (fits) {
    std::copy(typed.begin(), typed.end(), key.begin());
    (void)set_kuid(board.session(), key);
  } else {
    console.message(Severity::kError, "session check: a key has at most %u characters\n",
                    static_cast<unsigned>(kSessionKeyWidth));
  }
  // Both the typed line and the padded buffer are overwritten whether the key fitted or not, so
  // neither local keeps the key after return.
  std::fill(typed.begin(), typed.end(), '\0');
  key.fill(0);
  return fits;
}

// Names of the messages a check can end on, by payload type.
const char* message_name(uint8_t type) {
  // Any payload type not listed reads "session message" in the refusal and failure lines.
  switch (type) {
    case kOpenRequest:
      return "open session request";
    case kOpenResponse:
      return "open session response";
    case kRakp1:
      return "RAKP message 1";
    case kRakp2:
      return "RAKP message 2";
    case kRakp3:
      return "RAKP message 3";
    case kRakp4:
      return "RAKP message 4";
    default:
      return "session message";
  }
}

// The board's refusals (a status, a wrong key) print as warnings and every other end as an error.
// A status is shown as two hex digits, marked "(try again)" when it is kSessionStatusRetry; status
// 6 on the open session response reads "status 0x06 (try again) in the open session response".
void print_not_established(Console& console, const SessionCheckRecord& r) {
  const char* message = message_name(r.end_type);
  switch (r.end) {
    case SessionEnd::kStatus:
      console.message(Severity::kWarning, "session refused: status 0x%02x%s in the %s\n",
                      r.end_status, r.end_status == kSessionStatusRetry ? " (try again)" : "",
                      message);
      return;
    case SessionEnd::kAuthentication:
      console.message(Severity::kWarning,
                      "session refused: the key is not the board's key for this user\n");
      return;
    case SessionEnd::kIntegrity:
      console.message(Severity::kError,
                      "session failed: the integrity check value of the %s is wrong\n", message);
      return;
    case SessionEnd::kMalformed:
      console.message(Severity::kError, "session failed: the board did not answer with the %s\n",
                      message);
      return;
    case SessionEnd::kChannel:
      console.message(Severity::kError, "session failed: the %s could not be exchanged\n", message);
      return;
    case SessionEnd::kLocal:
      console.message(Severity::kError,
                      "session failed: no random number or session key could be made\n");
      return;
    case SessionEnd::kNone:
      console.message(Severity::kError, "session failed: no session was established\n");
      return;
  }
}

// 0 reads "none", kAuthHmacSha1 "HMAC-SHA1", and any other value "HMAC-SHA256".
const char* auth_name(uint8_t alg) {
  return alg == 0 ? "none" : alg == kAuthHmacSha1 ? "HMAC-SHA1" : "HMAC-SHA256";
}

// Reached only for an established session; data_sent and data_answered are the byte counts the
// record holds.
void print_data(Console& console, const SessionCheckRecord& r) {
  switch (r.data) {
    case DataOutcome::kNotSent:
      console.print("data message: not sent\n");
      return;
    case DataOutcome::kMatched:
      console.print("data message: %u bytes sent, the answer carried them back\n", r.data_sent);
      return;
    case DataOutcome::kDiffers:
      console.print(
          "data message: %u bytes sent, the answer carried %u bytes, not the bytes sent\n",
          r.data_sent, r.data_answered);
      return;
    case DataOutcome::kNotData:
      console.print("data message: %u bytes sent, the answer is not a data message\n", r.data_sent);
      return;
    case DataOutcome::kChannel:
      console.print("data message: %u bytes could not be exchanged\n", r.data_sent);
      return;
    case DataOutcome::kCutShort:
      console.print("data message: %u bytes sent, the answer was cut short\n", r.data_sent);
      return;
    case DataOutcome::kUnprotected:
      console.print(
          "data message: %u bytes sent, the answer is not protected as the session "
          "agreed\n",
          r.data_sent);
      return;
  }
}

}  // namespace

// The user line is always printed. The algorithm, session ID, data and close lines appear only
// when established, and otherwise one refusal or failure line appears. The last line depends on
// the verdict alone: kFailed prints the error line, while established and refused both print the
// completed line.
void print_session_check(Console& console, const SessionCheckRecord& r) {
  console.print("session user: %.*s\n", static_cast<int>(r.user.size()), r.user.data());
  if (!r.established) {
    print_not_established(console, r);
  } else {
    console.print("authentication algorithm: %u (%s)\n", r.auth_alg, auth_name(r.auth_alg));
    console.print("integrity algorithm: %u\n", r.integrity_alg);
    console.print("confidentiality algorithm: %u (%s)\n", r.crypt_alg,
                  r.crypt_alg == 0 ? "none" : "AES-128-CBC");
    console.print("session ID: 0x%08x\n", r.session_id);
    print_data(console, r);
    console.print(r.closed ? "session closed\n" : "session not closed\n");
  }
  if (r.verdict == SessionVerdict::kFailed) {
    console.message(Severity::kError, "session check failed\n");
  } else {
    console.print("=== session check operation completed ===\n");
  }
}

namespace {

// A setting too long for its field would leave the built-in account in its place: checking the
// built-in account instead of the one asked for would report the wrong thing, so it is refused.
[[nodiscard]] bool setting_fits(Console& console, const char* name, size_t most) {
  // An unset setting (nullptr) passes, and a set one passes when its length is at most `most`.
  const char* value = platform_setting(name);
  if (value == nullptr || std::strlen(value) <= most) return true;
  console.message(Severity::kError, "session check: %s has at most %u characters\n", name,
                  static_cast<unsigned>(most));
  return false;
}

}  // namespace

int prepare_session_check(Board& board, const SessionCheckWords& words) {
  Console& console = board.console();
  // A setting is checked only when the words do not replace it: a user on the command line skips
  // KVX_NET_USER, and "-" skips KVX_NET_KEY. A name may use one less than its field width, and a
  // key the full width.
  if ((words.user == nullptr && !setting_fits(console, kNetUserSetting, kSessionNameWidth - 1)) ||
      (!words.key_from_input && !setting_fits(console, kNetKeySetting, kSessionKeyWidth))) {
    return 1;
  }
  if (words.user != nullptr && !set_user_name(board.session(), text_bytes(words.user))) {
    console.message(Severity::kError, "session check: a user name has at most %u characters\n",
                    static_cast<unsigned>(kSessionNameWidth - 1));
    return 1;
  }
  if (words.key_from_input && !key_from_input(board)) return 1;
  // 0 means no -a was given, so requested_auth_alg keeps whatever the session context already
  // holds.
  if (words.auth_alg != 0) board.session().requested_auth_alg = words.auth_alg;
  return 0;
}

int run_session_check(Board& board, CommandRun& run) {
  Console& console = board.console();
  (void)open_command_channel(board, run);
  // The check traces at level 1 when the console is verbose, and at 0 otherwise.
  const SessionCheckRecord record =
      session_check(board, board.session(), console.verbose() ? 1 : 0);
  print_session_check(console, record);
  // The record replaces the reported result and the result row is cleared, so no earlier row stays
  // beside it.
  board.reported.result = record;
  board.reported.result_row.reset();
  drv_close_device(board);
  switch (record.verdict) {
    case SessionVerdict::kEstablished:
      return 0;
    case SessionVerdict::kRefused:
      // Completed, with the board's refusal: the exit status tells it apart.
      board.outcome.nonzero_status_reported = true;
      return 0;
    case SessionVerdict::kFailed:
      return -1;
  }
  // Reached only for a verdict outside the three enumerators, which then counts as failed.
  return -1;
}

}  // namespace kvx
