/*
 * Writes a session check record into a cJSON object as document fields. Three switch helpers turn
 * the record's enums into fixed lowercase names. Each helper falls back to a name of its own
 * ("none", "not_sent", "failed") for a value outside its enumerators. The end, data and close
 * fields are always written. The algorithm fields and the session ID are added only for an
 * established session.
 */
#include "frontend/session_json.h"

#include <string>
#include <string_view>

#include "frontend/json_fields.h"
#include "session/keys.h"

namespace kvx {

namespace {

const char* end_name(SessionEnd end) {
  switch (end) {
    case SessionEnd::kNone:
      return "none";
    case SessionEnd::kStatus:
      return "status";
    case SessionEnd::kAuthentication:
      return "authentication";
    case SessionEnd::kIntegrity:
      return "integrity";
    case SessionEnd::kMalformed:
      return "malformed";
    case SessionEnd::kChannel:
      return "channel";
    case SessionEnd::kLocal:
      return "local";
  }
  return "none";
}

const char* data_name(DataOutcome data) {
  switch (data) {
    case DataOutcome::kNotSent:
      return "not_sent";
    case DataOutcome::kMatched:
      return "matched";
    case DataOutcome::kDiffers:
      return "differs";
    case DataOutcome::kNotData:
      return "not_data";
    case DataOutcome::kChannel:
      return "channel";
    case DataOutcome::kCutShort:
      return "cut_short";
    case DataOutcome::kUnprotected:
      return "unprotected";
  }
  return "not_sent";
}

const char* verdict_name(SessionVerdict verdict) {
  switch (verdict) {
    case SessionVerdict::kEstablished:
      return "established";
    case SessionVerdict::kRefused:
      return "refused";
    case SessionVerdict::kFailed:
      return "failed";
  }
  return "failed";
}

}  // namespace

// The end fields are written even for an established session, with whatever the record holds
// there. Readers should use "established" or "verdict" to tell the cases apart.
void write_json(cJSON* object, const SessionCheckRecord& r) {
  // The name comes from the command line or the environment: any bytes, kept UTF-8 here.
  add_string(object, "user", utf8_text(std::string_view(r.user.data(), r.user.size())));
  add_number(object, "requested_auth_alg", r.requested_auth_alg);
  add_string(object, "verdict", verdict_name(r.verdict));
  add_bool(object, "established", r.established);
  add_string(object, "end", end_name(r.end));
  add_number(object, "end_message_type", r.end_type);
  add_number(object, "end_status", r.end_status);
  if (r.established) {
    add_number(object, "auth_alg", r.auth_alg);
    // The same labels as the text form: 0 is "none", kAuthHmacSha1 "HMAC-SHA1", and any other
    // value "HMAC-SHA256".
    add_string(object, "authentication",
               r.auth_alg == 0               ? "none"
               : r.auth_alg == kAuthHmacSha1 ? "HMAC-SHA1"
                                             : "HMAC-SHA256");
    add_number(object, "integrity_alg", r.integrity_alg);
    add_number(object, "crypt_alg", r.crypt_alg);
    add_string(object, "confidentiality", r.crypt_alg == 0 ? "none" : "AES-128-CBC");
    // The session ID is written as text through hex_value with 8 digits, not as a number.
    add_string(object, "session_id", hex_value(r.session_id, 8));
  }
  add_string(object, "data_message", data_name(r.data));
  add_number(object, "data_sent_bytes", r.data_sent);
  add_number(object, "data_answered_bytes", r.data_answered);
  add_bool(object, "closed", r.closed);
}

}  // namespace kvx
