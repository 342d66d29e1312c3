/*
 * Plays the board's side of the secure session. Opening assigns a session ID. RAKP1 checks the
 * user and returns the board's random values with an HMAC. RAKP3 verifies the tool's HMAC and
 * derives the session key, the encryption key and the IV. Data messages are decrypted and sent
 * back encrypted with AES-128-CBC. One SessionResponder holds each board's state, which needs
 * open, RAKP1, RAKP3 and then data, in that order; a close or an abort resets it.
 */
#include "sim/session_responder.h"

#include <algorithm>
#include <string_view>

#include "platform/bytes.h"
#include "sim/net_crypto.h"

namespace kvx::sim {

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kSeqAt = 12;
constexpr uint8_t kOpen = 0x10, kRakp1 = 0x12, kRakp3 = 0x14, kClose = 0x16, kData = 0x18,
                  kAbort = 0x20;
// Status values of the network function.
constexpr uint8_t kOk = 0, kNoSession = 0x02, kBadRole = 0x09, kBadName = 0x0D,
                  kBadIntegrity = 0x0F;
constexpr size_t kKeyWidth = 20;  // the account's password as the HMAC key, zero-padded
// What the board answers a data message with when it does not echo it: one cipher block.
constexpr std::string_view kOwnAnswer = "board's own data";
static_assert(kOwnAnswer.size() == 16);

// Zeroes the answer and writes the magic, the big-endian payload length, the type and the
// request's sequence number. Returns header plus payload, e.g. 16 + 60 = 76 for RAKP2.
size_t begin_answer(Message& a, std::span<const uint8_t> request, uint8_t type, size_t payload) {
  a.fill(0);
  a[0] = kSessionMagic0;
  a[1] = kSessionMagic1;
  (void)store_be16(a, 2, static_cast<uint16_t>(payload));
  a[kSessionTypeAt] = type;
  (void)store_be32(a, kSeqAt, load_be32(request, kSeqAt));  // the tool continues from it
  return kHeader + payload;
}

// Appends to an HMAC input.
struct Input {
  // 128 bytes hold the largest input built here, RAKP1's 74 (4 + 4 + 16 + 16 + 16 + 2 + 16).
  std::array<uint8_t, 128> bytes{};
  size_t used = 0;
  Input& add(std::span<const uint8_t> b) {
    std::copy(b.begin(), b.end(), bytes.begin() + used);
    used += b.size();
    return *this;
  }
  Input& le32(uint32_t v) {
    std::array<uint8_t, 4> b{};
    (void)store_le32(b, 0, v);
    return add(b);
  }
  // Adds the role and the name length, then only name_length bytes of the name.
  Input& user(const SessionResponder& s) {
    const uint8_t rn[2] = {s.role, s.name_length};
    return add(rn).add(std::span(s.name).first(s.name_length));
  }
  std::span<const uint8_t> view() const { return std::span(bytes).first(used); }
};

// auth_alg 1 selects HMAC-SHA1 (20 bytes) and any other value HMAC-SHA256 (32 bytes); rakp3 keeps
// the returned size as the SIK length.
size_t mac(const SessionResponder& s, std::span<const uint8_t> key, const Input& in,
           std::array<uint8_t, 32>& out) {
  return net_hmac(s.auth_alg != 1, key, in.view(), out);
}

// Copies net_key into a 20-byte key that is zero past it.
std::array<uint8_t, kKeyWidth> account_key(const BoardInfo& info) {
  std::array<uint8_t, kKeyWidth> k{};
  std::copy(info.net_key.begin(), info.net_key.end(), k.begin());
  return k;
}

size_t open_session(SessionResponder& s, std::span<const uint8_t> r, Message& a) {
  const size_t length = begin_answer(a, r, kOpen + 1, 15);
  s = {};
  s.sid_m = load_be32(r, kHeader + 4);
  s.auth_alg = r[kHeader + 12];
  s.crypt_alg = r[kHeader + 28];
  // Data messages carry SIDc's low byte as their payload flag, and a flag of 0 reads as "not
  // encrypted": the board hands out no ID whose low byte is 0.
  std::array<uint8_t, 4> id{};
  do net_random(id);
  while ((load_be32(id, 0) & 0xFFu) == 0);
  s.sid_c = load_be32(id, 0);
  s.open = true;
  (void)store_be32(a, kHeader + 8, s.sid_c);
  a[kHeader + 12] = s.auth_alg;
  a[kHeader + 13] = r[kHeader + 20];
  a[kHeader + 14] = s.crypt_alg;
  return std::max<size_t>(length, 31);
}

size_t rakp1(SessionResponder& s, const BoardInfo& info, std::span<const uint8_t> r, bool bad_code,
             Message& a) {
  const size_t length = begin_answer(a, r, kRakp1 + 1, 60);
  // Errors still return the full 60-byte payload, zero except for the status.
  if (!s.open || load_be32(r, kHeader + 4) != s.sid_c) {
    a[kSessionStatusAt] = kNoSession;
    return length;
  }
  std::copy_n(r.begin() + kHeader + 8, 16, s.rm.begin());
  s.role = r[kHeader + 24];
  // The length is clamped to 16 and the bytes after it are zeroed, so the 16-byte comparison with
  // net_user covers the padding too.
  s.name_length = std::min<uint8_t>(r[kHeader + 27], 16);
  std::copy_n(r.begin() + kHeader + 28, 16, s.name.begin());
  std::fill(s.name.begin() + s.name_length, s.name.end(), uint8_t{0});
  if (!std::equal(s.name.begin(), s.name.end(), info.net_user.begin())) {
    a[kSessionStatusAt] = kBadName;
    return length;
  }
  if (s.auth_alg == 0) {
    a[kSessionStatusAt] = kBadRole;
    return length;
  }
  net_random(s.rc);
  net_random(s.guid);
  Input in;
  in.le32(s.sid_m).le32(s.sid_c).add(s.rm).add(s.rc).add(s.guid).user(s);
  std::array<uint8_t, 32> code{};
  (void)mac(s, account_key(info), in, code);
  // Flips the low bit of the first byte. Only 20 bytes go out, so a SHA-256 code is cut to 20.
  if (bad_code) code[0] ^= 0x01;
  std::copy(s.rc.begin(), s.rc.end(), a.begin() + kHeader + 8);
  std::copy(s.guid.begin(), s.guid.end(), a.begin() + kHeader + 24);
  std::copy_n(code.begin(), 20, a.begin() + kHeader + 40);
  return length;
}

size_t rakp3(SessionResponder& s, const BoardInfo& info, std::span<const uint8_t> r, bool bad_code,
             Message& a) {
  // SHA-1 sessions carry a 12-byte integrity value and others a 16-byte one, after 8 payload
  // bytes.
  const size_t icv = s.auth_alg == 1 ? 12 : 16;
  const size_t length = begin_answer(a, r, kRakp3 + 1, 8 + icv);
  if (!s.open || load_be32(r, kHeader + 4) != s.sid_c) {
    a[kSessionStatusAt] = kNoSession;
    return length;
  }
  const auto key = account_key(info);
  Input in;
  in.add(s.rc).le32(s.sid_m).user(s);
  std::array<uint8_t, 32> expected{};
  (void)mac(s, key, in, expected);
  // The request's byte at the status offset must be 0, and its first 20 code bytes must match.
  if (r[kHeader + 1] != 0 ||
      !std::equal(expected.begin(), expected.begin() + 20, r.begin() + kHeader + 8)) {
    a[kSessionStatusAt] = kBadIntegrity;
    return length;
  }
  Input sik_in;
  sik_in.add(s.rm).add(s.rc).user(s);
  s.sik_length = mac(s, key, sik_in, s.sik);
  // K2 is the HMAC, keyed with the SIK, of twenty 0x02 bytes.
  const std::array<uint8_t, 20> k2_constant = [] {
    std::array<uint8_t, 20> c{};
    c.fill(0x02);
    return c;
  }();
  Input k2_in;
  k2_in.add(k2_constant);
  (void)mac(s, std::span(s.sik).first(s.sik_length), k2_in, s.k2);
  // The IV is the first 16 bytes of SHA-1 over the GUID and stays fixed for every data message.
  const auto digest = net_sha1(s.guid);
  std::copy_n(digest.begin(), 16, s.iv.begin());

  Input icv_in;
  icv_in.add(s.rm).le32(s.sid_c).add(s.guid);
  std::array<uint8_t, 32> value{};
  (void)mac(s, std::span(s.sik).first(s.sik_length), icv_in, value);
  if (bad_code) value[icv - 1] ^= 0x80;
  std::copy_n(value.begin(), icv, a.begin() + kHeader + 8);
  // With a bad integrity value the session stays unestablished, so data messages get kNoSession.
  s.established = !bad_code;
  return length;
}

size_t close(SessionResponder& s, std::span<const uint8_t> r, Message& a) {
  const size_t length = begin_answer(a, r, kClose + 1, 2);
  if (!s.open || load_be32(r, kHeader + 1) != s.sid_c) a[kSessionStatusAt] = kNoSession;
  // The state is reset even when the session ID did not match.
  s = {};
  return length;
}

// A data message comes back as the board's data message with the same plaintext, or with a
// plaintext of the board's own; `bad_code` sends it in the clear (payload flag 0).
size_t data(SessionResponder& s, std::span<const uint8_t> r, SessionFaults faults, Message& a) {
  // Takes up to 64 received bytes, cut to whole 16-byte blocks: 40 payload bytes give 32.
  const size_t received = std::min<size_t>(64, r.size() - kHeader) / 16 * 16;
  const size_t payload = faults.own_data ? kOwnAnswer.size() : received;
  const size_t length = begin_answer(a, r, kData + 1, payload);
  if (!s.established) {
    a[kSessionStatusAt] = kNoSession;
    return length;
  }
  std::array<uint8_t, 64> plain{};
  const auto key = std::span(s.k2).first<16>();
  bool read = true;
  if (faults.own_data) {
    std::copy(kOwnAnswer.begin(), kOwnAnswer.end(), plain.begin());
  } else {
    read = net_aes128_cbc(false, key, s.iv, r.subspan(kHeader, payload), plain);
  }
  const std::span<uint8_t> sealed = std::span(a).subspan(kHeader, payload);
  if (faults.bad_code) {
    // The plaintext goes out as it is and byte 7 stays 0, which reads as unencrypted.
    std::copy_n(plain.begin(), payload, sealed.begin());
    return length;
  }
  // The flag byte is SIDc's low byte, which open_session never makes 0.
  a[7] = static_cast<uint8_t>(s.sid_c);
  if (!read || !net_aes128_cbc(true, key, s.iv, std::span(plain).first(payload), sealed)) {
    a[kSessionStatusAt] = kBadIntegrity;
  }
  return length;
}

}  // namespace

bool is_session_message(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeader && bytes[0] == kSessionMagic0 && bytes[1] == kSessionMagic1;
}

size_t answer_session(SessionResponder& s, const BoardInfo& info, std::span<const uint8_t> request,
                      SessionFaults faults, Message& answer) {
  // Abort and unknown types return 0, so nothing is sent; an abort also clears the session.
  answer.fill(0);
  switch (request[kSessionTypeAt]) {
    case kOpen:
      return open_session(s, request, answer);
    case kRakp1:
      return rakp1(s, info, request, faults.bad_code, answer);
    case kRakp3:
      return rakp3(s, info, request, faults.bad_code, answer);
    case kClose:
      return close(s, request, answer);
    case kData:
      return data(s, request, faults, answer);
    case kAbort:
      s = {};
      return 0;
    default:
      return 0;
  }
}

}  // namespace kvx::sim
