/*
 * Checks the MCU model's answers byte for byte on fresh boards of both chips: identity queries,
 * the checksum echo, refusals of unrouted commands, updates read back by a later query, and where
 * identity sits in the data flash image. Each case builds a request with the shared test helpers
 * and runs it through answer_frame. It then compares the response prefix and requires every later
 * byte to be zero.
 */
#include "sim/mcu_model.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "sim/board_store.h"
#include "sim/requests_test.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

// The response is pre-filled with 0xEE, so a byte the model neither clears nor writes shows up as
// a mismatch; changed reports only text-field and data-flash-image changes.
Frame answer(Board& board, const Frame& request, bool* changed = nullptr) {
  Frame response;
  response.fill(0xEE);
  McuContext context{board, request, response};
  answer_frame(context);
  if (changed != nullptr) *changed = context.info_changed || context.image_changed;
  return response;
}

std::vector<uint8_t> frame_bytes(const Frame& f, size_t n) {
  return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(n));
}

struct QueryCase {
  const char* name;
  McuCommand command;
  std::vector<uint8_t> expected;  // the response's first bytes; the rest of the frame is zero
};

// Answers of a fresh board 2 (index 2: SN ...03, MAC ...:03, IP .102, alias board2).
TEST(McuModel, IdentityQueries_AnswerExactBytes) {
  // Each echo is the request's byte sum. A bare command frame is zero apart from group and code,
  // so FW_VERSION echoes 0x00A6 and NET DEV MSG (group 0x10, code 0x03) echoes 0x0013; the four
  // zero bytes after the echo are status 0.
  const QueryCase cases[] = {
      {"FW_VERSION", cmd::kFwVersion, unhex("00a6 0000 00000000 01 040500000000 00")},
      {"DEVICEID", cmd::kDeviceId, unhex("00b1 0000 00000000 05121f3d 01 02 0a")},
      {"CAPABILITY", cmd::kCapability, unhex("0010 0000 00000000 37 00 008f")},
      {"GET_FW_INFO", cmd::kGetFwInfo, unhex("00e5 0000 00000000 00000000 00002a34 01")},
      {"GET SN", cmd::kGetSn, cat({unhex("00e3 0000 00000000"), text("KVX0000000003", 13)})},
      {"GET MAC", cmd::kGetMac, unhex("00e7 0000 00000000 025a11000003")},
      {"GET IPADDR", cmd::kGetIpAddr, unhex("00e8 0000 00000000 c0a80166")},
      {"GET MESSAGE", cmd::kGetMessage,
       cat({unhex("00e1 0000 00000000"), text("kvx virtual board", 32)})},
      {"GET OEM DATA", cmd::kGetOemData,
       cat({unhex("00ea 0000 00000000 01 08"), text("KVX-OEM-DATA-001", 16)})},
      {"GET PORT INFO", cmd::kGetPortInfo,
       unhex("00eb 0000 00000000 0b13 8420 8421 8422 8423 4324 0000 0000 0000 c420 c421")},
      {"GET PNAME", cmd::kGetPname, cat({unhex("00ed 0000 00000000"), text("KVX-SIM512", 16)})},
      {"NET DEV MSG", cmd::kNetDevMsg,
       cat({unhex("0013 0000 00000000"), text("board2", 10), text("KVX0000000003", 13),
            text("KVX-SIM512", 33)})},
  };
  // Every case gets a new board for each chip, so an earlier case cannot leave state behind for a
  // later one.
  for (Chip chip : {Chip::kM054, Chip::kM487}) {
    for (const QueryCase& c : cases) {
      Board board = fresh_board(2, chip);
      // The flag starts true and answer overwrites it, so a query that marks the text fields or
      // the image as changed fails the check below.
      bool changed = true;
      Frame rsp = answer(board, command(c.command), &changed);
      EXPECT_EQ(frame_bytes(rsp, c.expected.size()), c.expected)
          << c.name << " " << chip_name(chip);
      // Past the expected prefix every byte must be zero, which also shows that the 0xEE fill was
      // cleared.
      for (size_t i = c.expected.size(); i < kFrameSize; ++i) {
        ASSERT_EQ(rsp[i], 0) << c.name << " byte " << i;
      }
      EXPECT_FALSE(changed) << c.name;
    }
  }
}

TEST(McuModel, Echo_IsTheSumOfAllSixtyFourBytes) {
  Board board = fresh_board(0, Chip::kM054);
  Frame request = command(cmd::kFwVersion);
  request[2] = 0x01;   // param
  request[63] = 0xFF;  // last byte of the zero fill
  Frame rsp = answer(board, request);
  // Bytes 1 (0xA6), 2 (0x01) and 63 (0xFF) sum to 0x01A6, so the echo covers the param and the end
  // of the frame, not just the header.
  EXPECT_EQ(load_be16(rsp, 0), 0x00A6 + 0x01 + 0xFF);
}

TEST(McuModel, UnknownCommands_AnswerNotSupported_WithoutPayload) {
  Board board = fresh_board(0, Chip::kM054);
  for (const McuCommand& c :
       {McuCommand{0x00, 0x77, "unknown"}, McuCommand{0x10, 0xA6, "wrong group"},
        McuCommand{0x00, 0xF0, "reserved"}, McuCommand{0x00, 0x99, "unused code"}}) {
    Frame rsp = answer(board, command(c, {1, 2, 3}));
    // The payload 1, 2, 3 adds 6 to group and code: the unknown 0x00/0x77 echoes 0x007D, followed
    // by big-endian status 1 and an all-zero payload.
    const uint16_t sum = static_cast<uint16_t>(c.group + c.code + 6);
    EXPECT_EQ(frame_bytes(rsp, 8), cat({{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)},
                                        unhex("0000 00000001")}))
        << c.name;
    for (size_t i = 8; i < kFrameSize; ++i) ASSERT_EQ(rsp[i], 0) << c.name;
  }
}

struct UpdateCase {
  const char* name;
  Frame request;
  std::vector<uint8_t> read_back;  // response from offset 8
  Frame query;                     // asks for the value again
  size_t query_offset;
};

TEST(McuModel, Updates_AnswerTheStoredValue_AndLaterQueriesSeeIt) {
  // For the OEM update, the payload bytes are 00 04, followed by sixteen letters from offset 6;
  // the expected read-back starts 01 04.
  Frame oem = command(cmd::kUpdateOemData, {0x00, 0x04});
  for (size_t i = 0; i < 16; ++i) oem[6 + i] = static_cast<uint8_t>('a' + i);
  const UpdateCase cases[] = {
      {"UPDATE_SN", command_text(cmd::kUpdateSn, "SN-NEW-000042"), text("SN-NEW-000042", 13),
       command(cmd::kGetSn), 8},
      {"UPDATE ALIAS", command_text(cmd::kUpdateAlias, "rack-7"), text("rack-7", 10),
       command(cmd::kNetDevMsg), 8},
      {"UPDATE PNAME", command_text(cmd::kUpdatePname, "NEW-NAME"), text("NEW-NAME", 16),
       command(cmd::kGetPname), 8},
      {"UPDATE MAC", command(cmd::kUpdateMac, {0x02, 0x5a, 0x11, 0xab, 0xcd, 0xef}),
       unhex("025a11abcdef"), command(cmd::kGetMac), 8},
      {"UPDATE OEM DATA", oem, cat({unhex("01 04"), text("abcdefghijklmnop", 16)}),
       command(cmd::kGetOemData), 8},
      {"UPDATE_BOOT_FLAG", command(cmd::kUpdateBootFlag, {0}), {}, command(cmd::kGetFwInfo), 16},
  };
  for (Chip chip : {Chip::kM054, Chip::kM487}) {
    for (const UpdateCase& c : cases) {
      Board board = fresh_board(0, chip);
      bool changed = false;
      Frame rsp = answer(board, c.request, &changed);
      EXPECT_EQ(load_be32(rsp, 4), 0u) << c.name;
      EXPECT_EQ(load_be16(rsp, 0), frame_sum(c.request)) << c.name;
      EXPECT_EQ(std::vector<uint8_t>(rsp.begin() + 8,
                                     rsp.begin() + 8 + static_cast<long>(c.read_back.size())),
                c.read_back)
          << c.name;
      EXPECT_TRUE(changed) << c.name;
      Frame again = answer(board, c.query);
      // UPDATE_BOOT_FLAG has no read-back to compare, so the check reads GET_FW_INFO byte 16,
      // which a fresh board answers as 01 and which should now be 00.
      const std::vector<uint8_t> expected = c.read_back.empty() ? unhex("00") : c.read_back;
      EXPECT_EQ(
          std::vector<uint8_t>(again.begin() + static_cast<long>(c.query_offset),
                               again.begin() + static_cast<long>(c.query_offset + expected.size())),
          expected)
          << c.name << " " << chip_name(chip);
    }
  }
}

// The SN written through the protocol must appear at config_offset plus the chip's sn field.
// Capability 0x41 and RAID mask 0x1234, stored little-endian in the image, come back as 41 00 12
// 34 after the header.
TEST(McuModel, IdentityLivesInTheDataFlashImage_AtTheChipsOffsets) {
  for (Chip chip : {Chip::kM054, Chip::kM487}) {
    Board board = fresh_board(0, chip);
    const dflash::Variant& v = chip_variant(chip);
    ASSERT_EQ(board.image.size(), v.image_size);
    (void)answer(board, command_text(cmd::kUpdateSn, "ABCDEFGHIJKLM"));
    const size_t sn = v.config_offset + v.fields->sn;
    EXPECT_EQ(std::string(board.image.begin() + static_cast<long>(sn),
                          board.image.begin() + static_cast<long>(sn + 13)),
              "ABCDEFGHIJKLM");
    // Capability and RAID mask are read from the image, little-endian there, big-endian on the
    // wire.
    board.image[v.config_offset + v.fields->capability] = 0x41;
    (void)store_le16(board.image, v.config_offset + v.fields->raid_mask, 0x1234);
    Frame rsp = answer(board, command(cmd::kCapability));
    EXPECT_EQ(frame_bytes(rsp, 12), unhex("0010 0000 00000000 41 00 1234")) << chip_name(chip);
  }
}

// The M054 fresh image lines up with the wire answers above. Did 0x0512 and vid 0x1F3D at
// config+126/128 match DEVICEID's 05121f3d, and the little-endian 10804 at fw+12 is GET_FW_INFO's
// big-endian 00002a34.
TEST(McuModel, FreshImage_IsWhatAGeneratorWouldBuild) {
  Board board = fresh_board(0, Chip::kM054);
  std::span<const uint8_t> s(board.image);
  const size_t c = dflash::kM054ConfigOffset;
  const size_t fw = dflash::kM054FwInfoOffset;
  EXPECT_EQ(load_le16(s, c + 122), 0x1F3D);  // vendor tags
  EXPECT_EQ(load_le16(s, c + 218), 0x1F3D);
  EXPECT_EQ(load_le16(s, c + 126), 0x0512);  // did, vid
  EXPECT_EQ(load_le16(s, c + 128), 0x1F3D);
  EXPECT_EQ(s[c + 130], 1);
  EXPECT_EQ(s[c + 131], 2);
  EXPECT_EQ(s[c + 132], 0x0A);
  EXPECT_EQ(s[c + 134], 4);
  EXPECT_EQ(s[c + 135], 4);
  EXPECT_EQ(load_le16(s, c + 16), 0x0B13);
  EXPECT_EQ(load_le16(s, c + 18), 0x8420);
  EXPECT_EQ(load_le16(s, fw + 0), 0x1F3D);
  EXPECT_EQ(s[fw + 4], 1);  // boot flag
  EXPECT_EQ(s[fw + 5], 1);  // info_ver
  EXPECT_EQ(s[fw + 8], 1);  // version 1.4.5
  EXPECT_EQ(s[fw + 9], 4);
  EXPECT_EQ(s[fw + 10], 5);
  EXPECT_EQ(load_le32(s, fw + 12), 10804u);
}

}  // namespace
}  // namespace kvx::sim
