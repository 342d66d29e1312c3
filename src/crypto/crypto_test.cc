#include <gtest/gtest.h>

#include <string>

#include "crypto/sha256.h"
#include "crypto/tea.h"
#include "platform/bytes.h"

namespace kvx {
namespace {

std::string hex(std::span<const uint8_t> bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

Sha256Digest sha256_of(const std::string& text) {
  return sha256({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Example vectors of FIPS 180-2, appendix B, and the empty message.
TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(hex(sha256_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 million;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) {
    million.update({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
  }
  EXPECT_EQ(hex(million.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, BlockBoundaryLengthsMatchOneShot) {
  // 55, 56 and 64 bytes put the length field at the edges of the padding block.
  for (size_t n : {55u, 56u, 63u, 64u, 65u}) {
    const std::string text(n, 'x');
    Sha256 split;
    split.update({reinterpret_cast<const uint8_t*>(text.data()), 1});
    split.update({reinterpret_cast<const uint8_t*>(text.data()) + 1, n - 1});
    EXPECT_EQ(split.finish(), sha256_of(text)) << n;
  }
}

// Reference encryption of the TEA block cipher (Wheeler and Needham), to check the decryption.
void tea_encrypt(uint32_t& y, uint32_t& z, const uint32_t k[4]) {
  uint32_t sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += 0x9E3779B9u;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
}

TEST(Tea, DecryptsPublishedZeroVector) {
  // All-zero key and plaintext encrypt to 41ea3a0a 94baa940.
  std::array<uint8_t, 8> block = {0x41, 0xea, 0x3a, 0x0a, 0x94, 0xba, 0xa9, 0x40};
  const std::array<uint8_t, 16> key{};
  tea_decrypt_block(block, key);
  EXPECT_EQ(block, (std::array<uint8_t, 8>{}));
}

TEST(Tea, ReadsBigEndianAndWritesLittleEndian) {
  const uint32_t k[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
  std::array<uint8_t, 16> key{};
  for (int i = 0; i < 4; ++i) (void)store_be32(key, 4 * i, k[i]);
  uint32_t y = 0x11223344, z = 0x55667788;
  tea_encrypt(y, z, k);
  std::array<uint8_t, 8> block{};
  (void)store_be32(block, 0, y);
  (void)store_be32(block, 4, z);
  tea_decrypt_block(block, key);
  EXPECT_EQ(block, (std::array<uint8_t, 8>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
}

}  // namespace
}  // namespace kvx
