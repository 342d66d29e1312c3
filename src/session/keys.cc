/*
 * Derives and checks the secure session's keys and authentication codes, and protects data
 * payloads, all through the SessionContext. Input builds each HMAC input in c.work.
 * encrypt_payload and decrypt_payload use that same buffer for their plaintext, so a span from
 * Input::bytes() holds only until the next of these calls. gen_sik must run before gen_k1, gen_k2
 * and rakp4_hmac_matches, because they key their HMAC with SIK, while the RAKP2 and RAKP3 codes
 * are keyed with Kuid. gen_iv fixes the IV from GUIDc, and both payload directions use the first
 * 16 bytes of K2 with that IV.
 */
#include "session/keys.h"

#include <algorithm>
#include <array>

#include "channel/hex_dump.h"
#include "crypto/aes.h"
#include "crypto/digest.h"
#include "crypto/random.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "session/session_context.h"

namespace kvx {

namespace {

// Only 1 maps to SHA-1; every other value, 0 and 3 included, maps to SHA-256, so callers must
// handle algorithm 0 before reaching an HMAC.
HashAlg hash_of(uint8_t alg) {
  return alg == 1 ? HashAlg::kSha1 : HashAlg::kSha256;
}

// Concatenates the HMAC inputs into the context's work buffer; all inputs here fit it.
class Input {
 public:
  // Zero-fills the whole work buffer first, so bytes past used_ are zero and any earlier plaintext
  // or HMAC input left there is wiped.
  explicit Input(SessionContext& c) : buf_(c.work) { buf_.fill(0); }
  Input& add(std::span<const uint8_t> bytes) {
    // Input beyond the buffer's end is dropped silently rather than rejected, so used_ never
    // exceeds the buffer size.
    const size_t n = std::min(bytes.size(), buf_.size() - used_);
    std::copy_n(bytes.begin(), n, buf_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += n;
    return *this;
  }
  Input& byte(uint8_t b) { return add(std::span<const uint8_t>(&b, 1)); }
  // Session IDs go into HMAC inputs least significant byte first.
  Input& id(uint32_t v) {
    // For example 0x11223344 is appended as 44 33 22 11.
    std::array<uint8_t, 4> le{};
    (void)store_le32(le, 0, v);
    return add(le);
  }
  Input& user(const SessionContext& c) {
    // Appends ROLEm, the name length, then that many name bytes; a name "ab" gives the role byte,
    // 02, 'a', 'b'.
    return byte(c.role_m).byte(c.name_length).add(std::span(c.name).first(c.name_length));
  }
  // Only the bytes appended so far; the span points into c.work and changes with it.
  std::span<const uint8_t> bytes() const { return std::span<const uint8_t>(buf_).first(used_); }

 private:
  // Refers to c.work rather than holding a copy, so the context must outlive this Input.
  std::array<uint8_t, kWorkBufferSize>& buf_;
  size_t used_ = 0;
};

// Prints nothing unless the session's trace flag is set; masked is passed on so secret values show
// only their length.
void trace(Console& console, SessionContext& c, const char* format, const char* name,
           std::span<const uint8_t> bytes, bool masked = false) {
  if (!c.trace) return;
  console.print(format, name);
  session_dump(console, bytes, masked);
}

// Fills one derived key and its length from a session constant. With algorithm 0 the key is the
// constant itself followed by zeros; otherwise it is the HMAC of the constant keyed with SIK,
// written into the first digest-size bytes. It returns 0 in both branches, so a failed HMAC shows
// only as a zero length.
int32_t gen_k(Console& console, SessionContext& c, uint8_t alg,
              const std::array<uint8_t, kSessionKeyWidth>& constant,
              std::array<uint8_t, kDerivedWidth>& key, uint8_t& length, const char* name,
              const char* format) {
  if (alg == 0) {
    key.fill(0);
    std::copy(constant.begin(), constant.end(), key.begin());
    length = kSessionKeyWidth;
  } else {
    // Requires SIK from gen_sik; the stored length is whatever hmac reports.
    length = static_cast<uint8_t>(hmac(hash_of(alg), std::span(c.sik).first(c.sik_length), constant,
                                       std::span(key).first(digest_size(hash_of(alg)))));
  }
  trace(console, c, format, name, std::span(key).first(length), true);
  return 0;
}

// The first 20 bytes of the HMAC keyed with Kuid over the input, and whether it equals `received`.
bool auth_code(SessionContext& c, uint8_t alg, std::span<const uint8_t> input,
               std::span<uint8_t, kAuthCodeWidth> out) {
  // True only when hmac reports exactly kAuthCodeWidth bytes written into out.
  return hmac(hash_of(alg), std::span(c.kuid).first(c.kuid_length), input, out) == kAuthCodeWidth;
}

}  // namespace

void session_dump(Console& console, std::span<const uint8_t> bytes, bool masked) {
  hex_dump(console, bytes, 0, masked ? bytes.size() : 0);
}

int32_t gen_sik(Console& console, SessionContext& c, uint8_t alg) {
  // Cleared up front so no earlier SIK remains when this call fails.
  c.sik.fill(0);
  // Algorithm 0 derives no SIK; the -1 makes authen_rakp3 end the session locally.
  if (alg == 0) return -1;
  Input in(c);
  // The HMAC input is Rm, Rc, ROLEm, the name length and the name.
  in.add(c.rm).add(c.rc).user(c);
  trace(console, c, "%s input for hmac:\n", "gen_sik", in.bytes());
  // Kg is the key when one was given (kg_length nonzero), otherwise Kuid.
  const auto& key = c.kg_length != 0 ? c.kg : c.kuid;
  c.sik_length = static_cast<uint8_t>(
      hmac(hash_of(alg), std::span(key).first(c.kuid_length), in.bytes(), std::span(c.sik)));
  trace(console, c, "%s input for sik:\n", "gen_sik", std::span(c.sik).first(c.sik_length), true);
  // Succeeds only when hmac reported a nonzero length.
  return c.sik_length != 0 ? 0 : -1;
}

int32_t gen_k1(Console& console, SessionContext& c, uint8_t alg) {
  return gen_k(console, c, alg, c.k1_constant, c.k1, c.k1_length, "gen_k1", "%s input for K1:\n");
}

int32_t gen_k2(Console& console, SessionContext& c, uint8_t alg) {
  return gen_k(console, c, alg, c.k2_constant, c.k2, c.k2_length, "gen_k2", "%s input for K2:\n");
}

int32_t gen_rakp3_authcode(Console& console, SessionContext& c, uint8_t alg, std::span<uint8_t> out,
                           uint32_t* length) {
  *length = 0;
  // Algorithm 0 succeeds with *length left at 0, so no code is written.
  if (alg == 0) return 0;
  // Guards the fixed-size first<kAuthCodeWidth>() below, which needs at least 20 bytes.
  if (out.size() < kAuthCodeWidth) return -1;
  Input in(c);
  // The input is Rc, SIDm least significant byte first, ROLEm, the name length and the name;
  // auth_code keys it with Kuid.
  in.add(c.rc).id(c.sid_m).user(c);
  trace(console, c, "%s temp buffer data:\n", "gen_rakp3_authcode", in.bytes());
  if (!auth_code(c, alg, in.bytes(), out.first<kAuthCodeWidth>())) return -1;
  trace(console, c, "%s hmac data:\n", "gen_rakp3_authcode", out.first(kAuthCodeWidth));
  *length = kAuthCodeWidth;
  return 0;
}

int32_t rakp2_hmac_matches(Console& console, SessionContext& c, uint8_t alg,
                           std::span<const uint8_t> received) {
  // Algorithm 0 and a short received value both count as a mismatch (1); only the first 20
  // received bytes are compared.
  if (alg == 0 || received.size() < kAuthCodeWidth) return 1;
  Input in(c);
  // The input is SIDm and SIDc, each least significant byte first, then Rm, Rc, GUIDc, ROLEm, the
  // name length and the name.
  in.id(c.sid_m).id(c.sid_c).add(c.rm).add(c.rc).add(c.guid_c).user(c);
  trace(console, c, "%s temp buffer data:\n", "rakp2_hmac_matches", in.bytes());
  std::array<uint8_t, kAuthCodeWidth> expected{};
  if (!auth_code(c, alg, in.bytes(), expected)) return 1;
  trace(console, c, "%s hmac data:\n", "rakp2_hmac_matches", expected);
  return std::equal(expected.begin(), expected.end(), received.begin()) ? 0 : 1;
}

int32_t rakp4_hmac_matches(Console& console, SessionContext& c, uint8_t alg,
                           std::span<const uint8_t> received) {
  // 12 bytes for algorithm 1 and 16 for any other, which is also the least received length
  // accepted.
  const uint32_t width = icv_width(alg);
  if (alg == 0 || received.size() < width) return 1;
  Input in(c);
  std::array<uint8_t, 4> sid_c_le{};
  (void)store_le32(sid_c_le, 0, c.sid_c);
  // The input is Rm, SIDc least significant byte first, then GUIDc; it is keyed with SIK, so
  // gen_sik must have run.
  in.add(c.rm).add(sid_c_le).add(c.guid_c);
  trace(console, c, "%s temp buffer data:\n", "rakp4_hmac_matches", in.bytes());
  // Sized for the wider value; only the first width bytes are used.
  std::array<uint8_t, kIcvWidthSha256> expected{};
  const std::span<uint8_t> value = std::span(expected).first(width);
  // Fails unless hmac reports exactly width bytes.
  if (hmac(hash_of(alg), std::span(c.sik).first(c.sik_length), in.bytes(), value) != width) {
    return 1;
  }
  trace(console, c, "%s mac data:\n", "rakp4_hmac_matches", value);
  return std::equal(value.begin(), value.end(), received.begin()) ? 0 : 1;
}

void gen_iv(SessionContext& c) {
  // The IV is the first kIvWidth bytes of the SHA-1 digest of GUIDc, so it stays the same for the
  // whole session.
  const Sha1Digest d = sha1(c.guid_c);
  std::copy_n(d.begin(), kIvWidth, c.iv.begin());
}

bool random_bytes(Console& console, std::span<uint8_t> out) {
  if (secure_random_bytes(out)) return true;
  // Zero-fills on failure so callers never see partial random output.
  std::fill(out.begin(), out.end(), uint8_t{0});
  console.print("random_bytes: the secure random source failed\n");
  return false;
}

bool gen_console_random(Console& console, SessionContext& c) {
  return random_bytes(console, c.rm);
}

int32_t encrypt_payload(Console& console, SessionContext& c, uint8_t alg,
                        std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* out_length) {
  const size_t len = in.size();
  // Pads up to the next multiple of 16 for AES: 20 bytes gain 12 to make 32, and 32 bytes gain
  // none. Algorithm 0 is never padded.
  const size_t pad = alg == 0 || len % 16 == 0 ? 0 : 16 - len % 16;
  // The padded length must fit both c.work, which holds the plaintext, and out.
  if (len + pad > kWorkBufferSize || len + pad > out.size()) {
    console.print("%s: %u bytes do not fit\n", "encrypt_payload", static_cast<unsigned>(len));
    return 1;
  }
  if (alg == 0) {
    std::copy(in.begin(), in.end(), out.begin());
    *out_length = static_cast<uint32_t>(len);
    return 0;
  }
  // Zeroing the work buffer first makes the padding bytes zero.
  c.work.fill(0);
  std::copy(in.begin(), in.end(), c.work.begin());
  const std::span<const uint8_t> plain = std::span(c.work).first(len + pad);
  trace(console, c, "%s input buffer:\n", "encrypt_payload", plain);
  // Every payload of a session starts from the session's IV.
  if (!aes128_cbc_encrypt(std::span(c.k2).first<16>(), c.iv, plain, out.first(len + pad))) {
    return 1;
  }
  trace(console, c, "%s encrypted data:\n", "encrypt_payload", out.first(len + pad));
  *out_length = static_cast<uint32_t>(len + pad);
  return 0;
}

int32_t decrypt_payload(Console& console, SessionContext& c, uint8_t alg,
                        std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* out_length) {
  const size_t len = in.size();
  // Algorithm 0 copies the input unchanged and fails only when out is too small.
  if (alg == 0) {
    if (len > out.size()) return 1;
    std::copy(in.begin(), in.end(), out.begin());
    *out_length = static_cast<uint32_t>(len);
    return 0;
  }
  if (c.trace) {
    console.print("%s input data len[%d]:\n", "decrypt_payload", static_cast<int>(len));
    session_dump(console, in);
  }
  // A final partial block is taken as a whole block with zeros after the input.
  const size_t whole = (len + 15) / 16 * 16;
  // Example: 20 input bytes give whole = 32, which must fit the work buffer.
  if (whole > kWorkBufferSize) {
    console.print("%s: %u bytes do not fit\n", "decrypt_payload", static_cast<unsigned>(len));
    return 1;
  }
  // A local copy, zero-filled past the input, which supplies the zeros for a partial final block.
  std::array<uint8_t, kWorkBufferSize> cipher{};
  std::copy(in.begin(), in.end(), cipher.begin());
  c.work.fill(0);
  if (!aes128_cbc_decrypt(std::span(c.k2).first<16>(), c.iv, std::span(cipher).first(whole),
                          std::span(c.work).first(whole))) {
    return 1;
  }
  // The reported length follows the input length, not the padded length decrypted: 20 input bytes
  // report 20 even though 32 were decrypted.
  size_t n = len;
  if (c.trace) {
    console.print("%s decrypt data len[%d]:\n", "decrypt_payload", static_cast<int>(n));
    session_dump(console, std::span(c.work).first(n));
  }
  // Capped at kDecryptedMost: 100 input bytes decrypt 112 bytes and report 64.
  if (n > kDecryptedMost) {
    console.print("[warning] %s decrypt data len[%d] over 64 Bytes, hard set it 64Bytes \n",
                  "decrypt_payload", static_cast<int>(n));
    n = kDecryptedMost;
  }
  // Empty input reaches here, since whole is 0, and is rejected.
  if (n == 0) {
    console.print("ERROR:%s decryptd 0 bytes\n", "decrypt_payload");
    return 1;
  }
  // Then capped to out's size, so a short out silently truncates.
  n = std::min(n, out.size());
  std::copy_n(c.work.begin(), n, out.begin());
  *out_length = static_cast<uint32_t>(n);
  return 0;
}

namespace {
// The input shared by both digest self tests.
const uint8_t kAbc[] = {'a', 'b', 'c'};
// FIPS 180 example digests of "abc".
constexpr Sha1Digest kSha1Abc = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
constexpr Sha256Digest kSha256Abc = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
}  // namespace

// Compares the SHA-1 of "abc" with the known digest; on a mismatch it dumps the computed digest
// and returns -1.
int32_t sha1_self_test(Console& console) {
  console.print("SHA1 testing ...\n");
  const Sha1Digest d = sha1(kAbc);
  if (d != kSha1Abc) {
    session_dump(console, d);
    return -1;
  }
  console.print("SHA1 OK\n");
  return 0;
}

// The same check for SHA-256, without a start line.
int32_t sha256_self_test(Console& console) {
  const Sha256Digest d = sha256(kAbc);
  if (d != kSha256Abc) {
    session_dump(console, d);
    return -1;
  }
  console.print("SHA256 OK\n");
  return 0;
}

}  // namespace kvx
