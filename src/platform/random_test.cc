#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>

namespace kvx {
namespace {

// Two draws of 256 bits from a working source never agree, nor are they all zero.
TEST(PlatformRandom, TwoDraws_Differ) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(platform_random_bytes(a));
  ASSERT_TRUE(platform_random_bytes(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<uint8_t, 32>{}));
  EXPECT_TRUE(platform_random_bytes({}));
}

}  // namespace
}  // namespace kvx
