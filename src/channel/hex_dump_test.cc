/*
 * Checks the plain dump's layout (lower-case two-digit bytes, breaks after every sixteen, one
 * final line break) for 0, 16, 17 and 64 bytes of one wrapping sequence.
 */
#include "channel/hex_dump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/console_capture.h"

namespace kvx {
namespace {

TEST(HexDump, Shapes) {
  std::vector<uint8_t> bytes(64);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0xF0});  // wraps to show two-digit lower case
  const std::string line0 = "f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n";
  const std::string line1 = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n";
  const std::string line2 = "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n";
  const std::string line3 = "20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f \n";
  // Seventeen bytes give a full line and then index 16 alone on a new line; the count up from 0xF0
  // has wrapped to 0x00 there.
  struct Case {
    size_t count;
    std::string text;
  } cases[] = {
      {0, "\n"},
      {16, line0},
      {17, line0 + "00 \n"},
      {64, line0 + line1 + line2 + line3},
  };
  testing::ConsoleCapture console;
  for (const Case& c : cases) {
    hex_dump(console, std::span<const uint8_t>(bytes).first(c.count));
    EXPECT_EQ(console.take_out(), c.text) << c.count << " bytes";
  }
}

}  // namespace
}  // namespace kvx
