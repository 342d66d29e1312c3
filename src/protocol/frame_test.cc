/*
 * Checks the frame checksum on single frames, on long images that wrap and on empty input. Also
 * checks that sampled command table rows carry the names, groups, codes and lengths the MCU uses,
 * and that an index past the table falls back to the reserved row.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/command_table.h"

namespace kvx {
namespace {

TEST(FrameChecksum, FramesAndWrappingImages) {
  std::vector<uint8_t> get_sn(64, 0);
  get_sn[1] = 0xE3;
  EXPECT_EQ(frame_checksum(get_sn), 0x00E3);
  // 64 bytes of 0xFF sum to 64 x 255 = 16320, the most a frame can reach, which is well below
  // 65536.
  EXPECT_EQ(frame_checksum(std::vector<uint8_t>(64, 0xFF)), 16320);
  // 257 x 255 = 65535 = 0xFFFF, the last sum that fits without wrapping.
  EXPECT_EQ(frame_checksum(std::vector<uint8_t>(257, 0xFF)), 0xFFFF);
  // 258 x 255 = 65790 wraps to 65790 - 65536 = 254 = 0x00FE.
  EXPECT_EQ(frame_checksum(std::vector<uint8_t>(258, 0xFF)), 0x00FE);
  EXPECT_EQ(frame_checksum({}), 0);
}

// Names keep their trailing spaces, and SIMPLE WRITE and SIMPLE READ share group and code,
// differing only in their request and response lengths.
TEST(CommandTable, RowsAsTheMcuKnowsThem) {
  struct Case {
    uint32_t index;
    const char* name;
    uint8_t group, code;
    uint32_t request_length, response_length;
  } cases[] = {
      {kLedControl, "LED CONTROL", 0x00, 0xF1, 5, 8},
      {kReserved, "", 0x00, 0xF0, 36, 24},
      {kReset, "RESET ", 0x00, 0xAD, 4, 8},
      {kSimpleWrite, "SIMPLE WRITE", 0x00, 0x30, 12, 0},
      {kSimpleRead, "SIMPLE READ ", 0x00, 0x30, 0, 8},
      {kNetUserChange, "NET USER CHANGE ", 0x10, 0x01, 64, 64},
      {kGetPcieInfo, "GET PCIE INFO  ", 0x10, 0x98, 5, 11},
      {kGetDiskInfo, "GET DISK INFO", 0x10, 0xD4, 6, 48},
  };
  for (const Case& c : cases) {
    const CommandDescriptor& d = command_descriptor(c.index);
    EXPECT_STREQ(d.name, c.name) << c.index;
    EXPECT_EQ(d.group, c.group) << c.index;
    EXPECT_EQ(d.code, c.code) << c.index;
    EXPECT_EQ(d.request_length, c.request_length) << c.index;
    EXPECT_EQ(d.response_length, c.response_length) << c.index;
  }
  // Out-of-range indices land on the reserved row instead of past the table.
  EXPECT_EQ(&command_descriptor(kCommandCount), &command_descriptor(kReserved));
}

}  // namespace
}  // namespace kvx
