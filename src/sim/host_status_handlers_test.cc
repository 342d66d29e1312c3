// The host status records: exact answers to the writes and queries, the board's slots, and the
// records kept between processes.

#include <gtest/gtest.h>

#include "sim/host_records.h"
#include "sim/mcu_model.h"
#include "sim/requests_test.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

// The payload lands at kReqPayload, offset 4, where write handlers read the record and queries
// read the key.
Frame request_of(const McuCommand& c, const Bytes& payload) {
  Frame f = command(c);
  std::copy(payload.begin(), payload.end(), f.begin() + kReqPayload);
  return f;
}

/// Status word and payload (from offset 8, `n` bytes) of the board's answer.
struct Answer {
  uint32_t status;
  Bytes payload;
  bool changed;
};

// The response is pre-filled with 0xEE, so any byte beyond the expected payload that is not zero
// on return shows up as a failure. With n left at 0, the whole payload must come back zero.
Answer ask(Board& board, const McuCommand& c, const Bytes& payload, size_t n = 0) {
  Frame response;
  response.fill(0xEE);
  const Frame request = request_of(c, payload);
  McuContext context{board, request, response};
  answer_frame(context);
  // Bytes 0 and 1 of every answer must echo the request's frame sum, high byte first.
  EXPECT_EQ((response[0] << 8) | response[1], frame_sum(request)) << c.name;
  for (size_t i = kRspPayload + n; i < kFrameSize; ++i) {
    EXPECT_EQ(response[i], 0) << c.name << " byte " << i;
  }
  // The status word is big-endian in bytes 4 to 7, so a value of 2 appears as 00 00 00 02.
  const uint32_t status = (uint32_t{response[4]} << 24) | (uint32_t{response[5]} << 16) |
                          (uint32_t{response[6]} << 8) | response[7];
  return {status, Bytes(response.begin() + kRspPayload, response.begin() + kRspPayload + n),
          context.host_changed};
}

// The key is controller 1, port 5, followed by a 40-byte text field: 42 bytes, the disk_model
// record length.
const Bytes kModel = cat({{1, 5}, text("ST4000NM", 40)});
// The RAID ID is 0x12345678, followed by 16 + 8 + 4 + 4 bytes, giving the 36-byte raid_info
// record.
const Bytes kRaid =
    cat({unhex("12345678"), text("ARRAY", 16), Bytes(8, 0), unhex("00000003"), {1, 4, 1, 0}});

struct Step {
  const char* what;
  McuCommand command;
  Bytes payload;
  uint32_t status;
  Bytes answer;  // response payload; the rest of the frame is zero
  bool changes;
};

// One board taken through a sequence; every answer shows what the steps before left.
TEST(HostStatusHandlers, WritesAndQueries_ExactAnswers) {
  // The order matters: each step reads what the earlier ones stored. For example, "replaced" must
  // overwrite the status written two steps before, and "model kept" must survive the clear.
  const Step steps[] = {
      {"unreported disk reads as empty", cmd::kGetDiskStatus, {0, 3}, 0, {0, 3, 0}, false},
      {"disk status", cmd::kWriteDiskStatus, {0, 3, 1}, 0, {}, true},
      {"read back", cmd::kGetDiskStatus, {0, 3}, 0, {0, 3, 1}, false},
      {"replaced", cmd::kWriteDiskStatus, {0, 3, 2}, 0, {}, true},
      {"read back again", cmd::kGetDiskStatus, {0, 3}, 0, {0, 3, 2}, false},
      {"other slot", cmd::kWriteDiskStatus, {1, 39, 1}, 0, {}, true},
      {"no controller 2", cmd::kWriteDiskStatus, {2, 0, 1}, 2, {}, false},
      {"no port 40", cmd::kGetDiskStatus, {0, 40}, 2, {}, false},
      {"disk model", cmd::kWriteDiskModel, kModel, 0, {}, true},
      {"model read back", cmd::kGetDiskModel, {1, 5}, 0, kModel, false},
      {"model of another port", cmd::kGetDiskModel, {1, 6}, 0, {1, 6}, false},
      {"disk sn", cmd::kWriteDiskSn, cat({{0, 3}, text("ZC1", 20)}), 0, {}, true},
      {"sn read back", cmd::kGetDiskSn, {0, 3}, 0, cat({{0, 3}, text("ZC1", 20)}), false},
      {"disk info", cmd::kWriteDiskInfo, cat({{0, 3, 1, 0x31}, Bytes(36, 7)}), 0, {}, true},
      {"info read back", cmd::kGetDiskInfo, {0, 3}, 0, cat({{0, 3, 1, 0x31}, Bytes(36, 7)}), false},
      {"no arrays", cmd::kGetRaidIndex, {}, 0, Bytes(32, 0), false},
      {"unknown array", cmd::kGetRaidInfo, unhex("12345678"), 2, {}, false},
      {"raid info", cmd::kWriteRaidInfo, kRaid, 0, {}, true},
      {"raid id 0 is no array", cmd::kWriteRaidInfo, Bytes(36, 0), 2, {}, false},
      {"raid info read back", cmd::kGetRaidInfo, unhex("12345678"), 0, kRaid, false},
      {"raid status", cmd::kWriteRaidStatus, unhex("12345678 00000003 00000002 04"), 0, {}, true},
      {"raid status read back", cmd::kGetRaidStatus, unhex("12345678"), 0,
       unhex("12345678 00000003 00000002 04"), false},
      {"index", cmd::kGetRaidIndex, {}, 0, cat({unhex("12345678"), Bytes(28, 0)}), false},
      {"pcie", cmd::kWritePcieInfo, {1, 4, 16}, 0, {}, true},
      {"pcie read back", cmd::kGetPcieInfo, {1}, 0, {1, 4, 16}, false},
      {"pcie unreported", cmd::kGetPcieInfo, {0}, 0, {0, 0, 0}, false},
      {"no pcie controller 2", cmd::kGetPcieInfo, {2}, 2, {}, false},
      {"clear", cmd::kClearDiskStatus, {}, 0, {}, true},
      {"status cleared", cmd::kGetDiskStatus, {0, 3}, 0, {0, 3, 0}, false},
      {"model kept", cmd::kGetDiskModel, {1, 5}, 0, kModel, false},
  };
  Board board = fresh_board(0, Chip::kM054);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The expected answer's size is passed as n, so every payload byte after it must also be zero.
    const Answer a = ask(board, s.command, s.payload, s.answer.size());
    EXPECT_EQ(a.status, s.status);
    EXPECT_EQ(a.payload, s.answer);
    // Only successful writes and the clear may report a change; queries and refused writes must
    // not.
    EXPECT_EQ(a.changed, s.changes);
  }
}

// Eight distinct IDs fill every raid slot. After that, any new ID is refused, while rewriting an
// ID already stored is still accepted.
TEST(HostStatusHandlers, EightArrays_NoRoomForANinth_IndexListsThemInOrder) {
  Board board = fresh_board(0, Chip::kM487);
  Bytes index;
  for (uint8_t id = 1; id <= 8; ++id) {
    Bytes record = kRaid;
    // Byte 3 is the low byte of the ID, giving IDs 0x12345601 to 0x12345608.
    record[3] = id;
    EXPECT_EQ(ask(board, cmd::kWriteRaidInfo, record).status, 0u);
    // The expected index is built in write order, four bytes per array.
    index.insert(index.end(), {0x12, 0x34, 0x56, id});
  }
  Bytes ninth = kRaid;
  ninth[3] = 9;
  EXPECT_EQ(ask(board, cmd::kWriteRaidInfo, ninth).status, 2u);
  // 0x12345678 differs in its low byte from all eight stored IDs, so it needs a new slot.
  EXPECT_EQ(ask(board, cmd::kWriteRaidInfo, kRaid).status, 2u) << "0x12345678 is the ninth too";
  Bytes first = kRaid;
  first[3] = 1;
  // Byte 4 is the first byte after the key, changed so that the record differs while its ID stays
  // 0x12345601.
  first[4] = 'B';
  EXPECT_EQ(ask(board, cmd::kWriteRaidInfo, first).status, 0u) << "a known array is replaced";
  // All 32 index bytes are filled. The replaced array keeps its first position.
  EXPECT_EQ(ask(board, cmd::kGetRaidIndex, {}, 32).payload, index);
}

TEST(HostStatusHandlers, Records_TextRoundTrip_AndErrors) {
  HostRecords host;
  ASSERT_TRUE(store_record(host, RecordKind::kDiskStatus, Bytes{0, 3, 1}));
  ASSERT_TRUE(store_record(host, RecordKind::kPcieInfo, Bytes{1, 4, 16}));
  ASSERT_TRUE(store_record(host, RecordKind::kRaidStatus, unhex("12345678 00000003 00000002 04")));
  // Lines follow RecordKind order, not store order: pcie_info was stored before raid_status but is
  // formatted after it. 16 appears as 10.
  const std::string text = format_host_records(host, 1);
  EXPECT_EQ(text,
            "# kvx virtual board 1: host status records, one per line, hexadecimal bytes\n"
            "disk_status=00 03 01\nraid_status=12 34 56 78 00 00 00 03 00 00 00 02 04\n"
            "pcie_info=01 04 10\n");
  HostRecords back;
  std::string error;
  ASSERT_TRUE(parse_host_records(text, &back, &error)) << error;
  EXPECT_EQ(back, host);

  const std::pair<const char*, const char*> bad[] = {
      {"disk_status=00 03\n", "line 1: disk_status: expected 3 bytes"},
      {"disk_status=00 03 1g\n", "line 1: disk_status: '1g' is not a hexadecimal byte"},
      {"disk_status=02 03 01\n", "line 1: disk_status: no such slot on the board"},
      {"pcie_info=00 01 01\n\npcie_info=00 02 02\n", "line 3: pcie_info: repeated record"},
      {"fan=01\n", "line 1: unknown record 'fan'"},
  };
  for (const auto& [input, message] : bad) {
    // back is reused across the bad inputs; only the failure and its message are checked.
    EXPECT_FALSE(parse_host_records(input, &back, &error)) << input;
    EXPECT_EQ(error, message) << input;
  }
}

// Two boards share one directory, so each board's records must persist separately across driver
// instances.
TEST(HostStatusHandlers, RecordsSurviveTheProcess_PerBoard) {
  kvx::testing::TempDir tmp;
  DriverOptions options;
  options.dir = tmp.path() + "/set";
  options.set.boards = 2;
  {
    // The first driver is scoped so it is destroyed before the second is built over the same
    // directory.
    VirtualDriver first(options);
    const Exchange e = exchange(first, 1, request_of(cmd::kWriteDiskStatus, {0, 7, 1}));
    EXPECT_EQ(head(e.response, 8), unhex("00d9 0000 00000000"));
  }
  VirtualDriver second(options);
  EXPECT_EQ(head(exchange(second, 1, request_of(cmd::kGetDiskStatus, {0, 7})).response, 11),
            unhex("00e8 0000 00000000 000701"));
  // Board 0 never received a write, so its controller 0, port 7 reads as the empty record 00 07
  // 00.
  EXPECT_EQ(head(exchange(second, 0, request_of(cmd::kGetDiskStatus, {0, 7})).response, 11),
            unhex("00e8 0000 00000000 000700"))
      << "board 0 has its own records";
  // Board 1's state file holds only the one record written through the first driver.
  EXPECT_EQ(kvx::testing::read_file(options.dir + "/board1/host_status.txt"),
            "# kvx virtual board 1: host status records, one per line, hexadecimal bytes\n"
            "disk_status=00 07 01\n");
}

}  // namespace
}  // namespace kvx::sim
