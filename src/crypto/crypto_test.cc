/*
 * Checks the crypto layer against published test values and against its own stated rules. One-shot
 * and incremental digests are compared with known results, and the incremental object is checked
 * to start over after finish(). A table of HMAC cases covers truncation, over-long keys, empty
 * keys and outputs longer than the digest. AES-128-CBC is encrypted and decrypted round trip, and
 * partial blocks and mismatched lengths are checked for refusal. TEA decryption is checked against
 * a local reference encryption to pin its byte order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/digest.h"
#include "crypto/tea.h"
#include "platform/bytes.h"
#include "support/bytes.h"

namespace kvx {
namespace {

using testing::hex;
using testing::unhex;

// A view over the string's own characters, with no copy. It stays valid only while the string
// lives. With a temporary such as bytes_of(""), the view must be used within the same full
// expression, which is why every call passes it straight into a digest.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

const std::string kAbc = "abc";
// 56 bytes: with the one marker byte and the 8-byte length, padding needs 65 bytes, so the message
// spans two 64-byte blocks.
const std::string kTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// FIPS 180-4 examples (NIST CSRC example values for SHA-1 and SHA-256), and the empty message.
TEST(Digest, PublishedVectors) {
  EXPECT_EQ(hex(sha1(bytes_of(kAbc))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(sha1(bytes_of(kTwoBlock))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(hex(sha256(bytes_of(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256(bytes_of(kAbc))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256(bytes_of(kTwoBlock))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// 1000 updates of 1000 bytes give a million bytes. Since 1000 = 15 × 64 + 40, most updates end
// partway through a block, which tests the carry between calls.
TEST(Digest, IncrementalMillionAsMatchesPublishedValue) {
  const std::string chunk(1000, 'a');
  Digest one(HashAlg::kSha1), two(HashAlg::kSha256);
  for (int i = 0; i < 1000; ++i) {
    one.update(bytes_of(chunk));
    two.update(bytes_of(chunk));
  }
  Sha1Digest d1{};
  Sha256Digest d2{};
  ASSERT_TRUE(one.finish(d1));
  ASSERT_TRUE(two.finish(d2));
  EXPECT_EQ(hex(d1), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(hex(d2), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // finish() starts over.
  two.update(bytes_of(kAbc));
  ASSERT_TRUE(two.finish(d2));
  EXPECT_EQ(d2, sha256(bytes_of(kAbc)));
}

// 20 bytes is short of the 32-byte SHA-256 digest, so finish() must refuse before it writes
// anything.
TEST(Digest, FinishRefusesAShortOutput) {
  Digest d(HashAlg::kSha256);
  std::array<uint8_t, 20> small{};
  EXPECT_FALSE(d.finish(small));
}

// wanted is the output buffer length handed to hmac(), and mac_hex is the expected result after
// any cut.
struct HmacCase {
  const char* source;
  HashAlg alg;
  std::string key_hex;
  std::string data;
  size_t wanted;
  std::string mac_hex;
};

TEST(Hmac, PublishedVectors) {
  const std::string k0b(40, 'b'), k0c(40, 'c');
  // 80 bytes of 0xaa is longer than the 64-byte block, so HMAC must hash the key first.
  std::string kaa;
  for (int i = 0; i < 80; ++i) kaa += "aa";
  const HmacCase cases[] = {
      {"RFC 2202 case 1", HashAlg::kSha1, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       20, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"RFC 2202 case 2", HashAlg::kSha1, "4a656665", "what do ya want for nothing?", 20,
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"RFC 2202 case 5, HMAC-SHA1-96", HashAlg::kSha1, "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c",
       "Test With Truncation", 12, "4c1a03424b55e07fe7f27be1"},
      {"RFC 2202 case 6", HashAlg::kSha1, kaa,
       "Test Using Larger Than Block-Size Key - Hash Key First", 20,
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"RFC 4231 case 1", HashAlg::kSha256, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       32, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"RFC 4231 case 2", HashAlg::kSha256, "4a656665", "what do ya want for nothing?", 32,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"RFC 4231 case 5, cut to 128 bits", HashAlg::kSha256,
       "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation", 16,
       "a3b6167473100ee06e0c796c2955552b"},
      // The empty key pads to a block of zeros like any short key (a backend may have to spell
      // that out). Values as in the examples of Wikipedia's HMAC article.
      {"empty key and message", HashAlg::kSha1, "", "", 20,
       "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {"empty key and message", HashAlg::kSha256, "", "", 32,
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      // A wanted length beyond the digest is cut to the digest.
      {"RFC 2202 case 1, 32 wanted", HashAlg::kSha1, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
       "Hi There", 32, "b617318655057264e28bc0b6fb378c8ef146be00"},
  };
  for (const HmacCase& c : cases) {
    const auto key = unhex(c.key_hex);
    // Prefilling with 0xee and then resizing to the returned count checks that the count is right.
    // For example, 32 wanted with SHA-1 must return 20.
    std::vector<uint8_t> out(c.wanted, 0xee);
    const size_t n = hmac(c.alg, key, bytes_of(c.data), out);
    out.resize(n);
    EXPECT_EQ(hex(out), c.mac_hex) << c.source;
    // The named wrappers must give the same bytes and count as the generic call.
    std::vector<uint8_t> named(c.wanted);
    named.resize(c.alg == HashAlg::kSha1 ? hmac_sha1(key, bytes_of(c.data), named)
                                         : hmac_sha256(key, bytes_of(c.data), named));
    EXPECT_EQ(named, out) << c.source;
  }
}

// NIST SP 800-38A, F.2.1 and F.2.2 (CBC-AES128).
TEST(Aes128Cbc, PublishedVectors) {
  const auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = unhex("000102030405060708090a0b0c0d0e0f");
  const auto plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipher_hex =
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
  // Fixed-extent views over the vectors' first 16 bytes, which is the form the AES calls take for
  // key and IV.
  std::span<const uint8_t, 16> k(key.data(), 16), v(iv.data(), 16);
  std::vector<uint8_t> out(plain.size());
  ASSERT_TRUE(aes128_cbc_encrypt(k, v, plain, out));
  EXPECT_EQ(hex(out), cipher_hex);
  std::vector<uint8_t> back(out.size());
  // Decrypting the ciphertext with the same key and IV must give back the plaintext exactly.
  ASSERT_TRUE(aes128_cbc_decrypt(k, v, out, back));
  EXPECT_EQ(back, plain);
}

// 20 bytes is not a whole number of blocks, so encryption is refused. Decryption gets a 16-byte
// input but a 20-byte output, and is refused because the lengths differ. Both are rejected before
// any backend is reached.
TEST(Aes128Cbc, RefusesPartialBlocksAndMismatchedOutput) {
  const std::array<uint8_t, 16> key{}, iv{};
  std::array<uint8_t, 20> in{};
  std::array<uint8_t, 20> out{};
  EXPECT_FALSE(aes128_cbc_encrypt(key, iv, in, out));
  EXPECT_FALSE(aes128_cbc_decrypt(key, iv, std::span(in).first(16), out));
}

// Reference encryption of the TEA block cipher (Wheeler and Needham), to check the decryption.
void tea_encrypt(uint32_t& y, uint32_t& z, const uint32_t k[4]) {
  uint32_t sum = 0;
  // sum grows by the constant before each cycle, so after 32 cycles it holds the value that
  // decryption starts from.
  for (int i = 0; i < 32; ++i) {
    sum += 0x9E3779B9u;
    // y is updated from z, then z from the new y. Decryption has to undo them in the opposite
    // order.
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
}

TEST(Tea, DecryptsPublishedZeroVector) {
  // All-zero key and plaintext encrypt to 41ea3a0a 94baa940.
  std::array<uint8_t, 8> block = {0x41, 0xea, 0x3a, 0x0a, 0x94, 0xba, 0xa9, 0x40};
  // An all-zero key and the expected ciphertext bytes must decrypt in place to zeros.
  const std::array<uint8_t, 16> key{};
  tea_decrypt_block(block, key);
  EXPECT_EQ(block, (std::array<uint8_t, 8>{}));
}

TEST(Tea, ReadsBigEndianAndWritesLittleEndian) {
  const uint32_t k[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
  std::array<uint8_t, 16> key{};
  // The key words are stored big-endian because tea_decrypt_block reads them that way, so it
  // recovers the same k as tea_encrypt used.
  for (int i = 0; i < 4; ++i) (void)store_be32(key, 4 * i, k[i]);
  uint32_t y = 0x11223344, z = 0x55667788;
  tea_encrypt(y, z, k);
  std::array<uint8_t, 8> block{};
  (void)store_be32(block, 0, y);
  (void)store_be32(block, 4, z);
  tea_decrypt_block(block, key);
  // The result is written little-endian, so y = 0x11223344 comes back as 44 33 22 11 and z as 88
  // 77 66 55.
  EXPECT_EQ(block, (std::array<uint8_t, 8>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
}

}  // namespace
}  // namespace kvx
