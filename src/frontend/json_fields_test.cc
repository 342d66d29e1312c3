#include "frontend/json_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvx {
namespace {

std::string text_of(const std::vector<uint8_t>& bytes) {
  return board_text(bytes);
}

TEST(BoardText, EndsAtTheFirstZeroAndReplacesWhatIsNotUtf8) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{'K', 'V', 'X', 0, 'Z'}, "KVX"},
      {{}, ""},
      {{0, 'A'}, ""},
      {{0xC3, 0xA9, '!'}, "\xC3\xA9!"},                // a two-byte sequence stays
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},  // a four-byte sequence stays
      {{0xFF, 'A'},
       "\xEF\xBF\xBD"
       "A"},                                                         // never a lead byte
      {{0xC3}, "\xEF\xBF\xBD"},                                      // cut short by the field's end
      {{0xC3, 0, 0xA9}, "\xEF\xBF\xBD"},                             // cut short by the zero byte
      {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong
      {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {{'\t', 0x1B, '['}, "\t\x1B["},  // control characters are the writer's to escape
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(HexFields, LowerCaseDigitsAtTheirWidth) {
  const std::vector<uint8_t> bytes{0x4B, 0x00, 0xFF};
  EXPECT_EQ(hex_bytes(bytes), "4b00ff");
  EXPECT_EQ(hex_bytes({}), "");
  EXPECT_EQ(hex_value(0x1F3D, 4), "0x1f3d");
  EXPECT_EQ(hex_value(0x5, 2), "0x05");
  EXPECT_EQ(hex_value(0xDEADBEEF, 8), "0xdeadbeef");
}

}  // namespace
}  // namespace kvx
