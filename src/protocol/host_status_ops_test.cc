// Host status writers and queries: the frame each sends, the printout of each record, and the
// family's status words.

#include "protocol/host_status_ops.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/report.h"
#include "protocol/test_fixture.h"
#include "protocol/transaction.h"
#include "support/bytes.h"

namespace kvx {
namespace {

using HostStatus = ProtocolTest;
using testing::Bytes;
using testing::cat;
using testing::str;
using testing::text;
using Operation = int32_t (*)(Board&, uint32_t, const uint8_t*, uint32_t);

// Holds one operation to run. args serves twice: as the parameter bytes the operation receives and
// as the request payload the fake port expects to see.
struct Row {
  Operation op;
  uint32_t index;
  Bytes args;  // also the request payload
};

// The count is the size of args. An empty args passes count 0, which is how the operations without
// parameters are driven.
int32_t run(Board& board, const Row& r) {
  return r.op(board, r.index, r.args.data(), static_cast<uint32_t>(r.args.size()));
}

// The eight bytes are printed big-endian as 0x12345678abcdef00 wherever a printout shows an LBA
// size.
const Bytes kLba = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xEF, 0x00};
// Per the expected disk info printout, the record holds: controller 0, port 3, logic port 1, a
// type byte at index 3 (0x31, which the type tests overwrite), the LBA size, an available LBA of
// 0x0000000100000002, an 8-character firmware text, a SAS address of 0x5000c50000000010, then a
// sector code of 1 printed as 512 B, 4 lanes, and temperatures 37 and 70.
const Bytes kDiskInfo = cat({{0, 3, 1, 0x31},
                             kLba,
                             {0, 0, 0, 1, 0, 0, 0, 2},
                             text("FW01ABCD", 8),
                             {0x50, 0, 0xC5, 0, 0, 0, 0, 0x10},
                             {1, 4, 37, 70}});

// Every operation of the family, with arguments as the grammar lays them out.
const std::vector<Row>& family() {
  // Built once on first call. The raid status writer's arguments are the same 13 bytes the raid
  // status query prints back in QueryPrintouts.
  static const std::vector<Row> rows = {
      {clear_disk_status, kClearDiskStatus, {}},
      {write_disk_status, kWriteDiskStatus, {1, 39, 2}},
      {write_raid_status, kWriteRaidStatus, {0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 4, 4}},
      {write_pcie_info, kWritePcieInfo, {1, 4, 16}},
      {write_disk_model, kWriteDiskModel, cat({{1, 2}, text("ST4000", 6)})},
      {write_disk_sn, kWriteDiskSn, cat({{1, 2}, text("ZC1", 3)})},
      {write_disk_info, kWriteDiskInfo, kDiskInfo},
      {write_raid_info, kWriteRaidInfo, Bytes(36, 0x11)},
      {get_raid_index, kGetRaidIndex, {}},
      {get_raid_info, kGetRaidInfo, {0x12, 0x34, 0x56, 0x78}},
      {get_raid_status, kGetRaidStatus, {0, 0, 0, 0}},
      {get_pcie_info, kGetPcieInfo, {1}},
      {get_disk_status, kGetDiskStatus, {0, 3}},
      {get_disk_model, kGetDiskModel, {1, 2}},
      {get_disk_sn, kGetDiskSn, {1, 2}},
      {get_disk_info, kGetDiskInfo, {0, 3}},
  };
  return rows;
}

// Group 0x00 holds the writers and 0x10 the queries, so the group alone tells them apart.
bool is_writer(uint32_t index) {
  return command_descriptor(index).group == 0x00;
}

// Per row, a status-0 exchange runs first, and only writers print status OK. Then each nonzero
// status runs with a two-byte response. Only 2 prints ERROR. 0x02000000 still prints NOT
// SUPPORTED, so the status is not judged by its top byte alone. Every case returns 0 and sets
// nonzero_status_reported.
TEST_F(HostStatus, StatusWords_TwoIsTheError_OtherNonzeroNotSupported) {
  const std::pair<uint32_t, const char*> statuses[] = {
      {1, "status:NOT SUPPORTED\n"},
      {2, "status:ERROR\n"},
      {3, "status:NOT SUPPORTED\n"},
      {0x02000000, "status:NOT SUPPORTED\n"},
  };
  for (const Row& r : family()) {
    const CommandDescriptor& d = command_descriptor(r.index);
    SCOPED_TRACE(d.name);
    expect_command(d.group, d.code, 0, {}, r.args);
    EXPECT_EQ(run(board, r), 0);
    const std::string ok = console.take_out();
    if (is_writer(r.index)) {
      EXPECT_EQ(ok, "status OK\n");
    }
    for (const auto& [status, message] : statuses) {
      // Clears the flag from the previous status so each EXPECT_TRUE sees only its own exchange.
      board.outcome = {};
      expect_command(d.group, d.code, status, {0xFF, 0xFF}, r.args);
      EXPECT_EQ(run(board, r), 0);
      EXPECT_EQ(console.take_out(), message) << status;
      EXPECT_TRUE(board.outcome.nonzero_status_reported);
    }
    // Fails if any expected exchange for this row went unused before moving to the next row.
    port.verify_done();
  }
}

TEST_F(HostStatus, VerboseDumps_WholeFrameForWriters_KeptAfterRefusal) {
  console.set_verbose(true);
  for (const Row& r : family()) {
    const CommandDescriptor& d = command_descriptor(r.index);
    SCOPED_TRACE(d.name);
    expect_command(d.group, d.code, 2, {}, r.args);
    EXPECT_EQ(run(board, r), 0);
    const auto out = lines(console.take_out());
    const bool writer = is_writer(r.index);
    // The six record writers keep the whole frame; the clear and the disk status writer their
    // row's.
    const bool short_writer = r.index == kClearDiskStatus || r.index == kWriteDiskStatus;
    // The six record writers dump all 64 bytes. The clear and the disk status writer, like every
    // query, dump only their descriptor's response_length.
    const size_t kept = writer && !short_writer ? 64 : d.response_length;
    const std::string label = std::string(transaction_params(r.index).name);
    ASSERT_GE(out.size(), 6u);
    // Writers and queries label the sent frame differently, and both formats always give a length
    // of 64.
    EXPECT_EQ(out[0],
              label + (writer ? ":to MCU data len:64,to MCU data: " : ":data 64 Bytes to MCU: "));
    // The sixth line is the response header, which states the kept byte count, for example 64 for
    // write_raid_info.
    EXPECT_EQ(out[5], writer ? label + " get MCU data length:" + std::to_string(kept) + ",get data:"
                             : label + " get " + std::to_string(kept) + " Bytes from MCU:");
    // After the message: 8 bytes again for a writer, the kept bytes for a query.
    auto message = std::find(out.begin(), out.end(), "status:ERROR");
    ASSERT_NE(message, out.end());
    size_t dumped = 0;
    // Each dumped byte takes three characters, two hex digits and a space, so the characters on
    // every line after the message are divided by 3 to get the byte count.
    for (auto it = message + 1; it != out.end(); ++it) dumped += it->size() / 3;
    EXPECT_EQ(dumped, writer ? 8u : kept);
    port.verify_done();
  }
}

// record is the response payload from offset 8 on, and text is the exact console output expected
// for it.
struct Printout {
  const char* what;
  Row row;
  Bytes record;  // response from offset 8
  std::string text;
};

TEST_F(HostStatus, QueryPrintouts) {
  const Row raid_index{get_raid_index, kGetRaidIndex, {}};
  const Row raid_info{get_raid_info, kGetRaidInfo, {0x12, 0x34, 0x56, 0x78}};
  // The queried id 9 matches the id carried in the raid status records below.
  const Row raid_status{get_raid_status, kGetRaidStatus, {0, 0, 0, 9}};
  const Row pcie{get_pcie_info, kGetPcieInfo, {1}};
  const Row disk_status{get_disk_status, kGetDiskStatus, {0, 3}};
  // Sixteen characters fill the 16-byte name field, leaving no zero terminator before the LBA
  // bytes.
  const Bytes full_name = text("AAAA012301230123", 16);
  // Traced values: a raid index skips zero ids and prints slots 0, 2 and 7 with no separator. Disk
  // mask 0x00010003 lists 00 01 16. Mode 7 is JBOD and 10 is RAID10. Block codes 4, 1, 0 give 256,
  // 64, 0 KB, and sector codes 8, 1 give 4096 and 512. Raid status 4 is Rebuilding and 15 is
  // Deleted. PCIe type 0 means no host, and lanes 17 is UNKNOWN. Disk status 1 is OK, 0 is N/A,
  // and any other value is FAILED.
  const Printout cases[] = {
      {"raid index empty", raid_index, {}, "Raid id list :\n"},
      {"raid index",
       raid_index,
       {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 0, 0, 0, 0,  //
        0,    0,    0,    0,    0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 1},
       "Raid id list :index[0] raid ID 0x12345678index[2] raid ID 0xabcdef01"
       "index[7] raid ID 0x00000001\n"},
      {"raid info", raid_info,
       cat({{0x12, 0x34, 0x56, 0x78},
            text("AAAA0123", 16),
            kLba,
            {0x00, 0x01, 0x00, 0x03},
            {7, 4, 8, 1}}),
       "RAID ID    : 0x12345678\nRAID NAME  : AAAA0123\nLBA SIZE   : 0x12345678abcdef00\n"
       "DISK INVOLVED: 00 01 16 \nRAID MODE  : JBOD\nBLOCK SIZE : 256 KB\nSECTOR SIZE: 4096 \n"
       "CACHEPOLICY: 1 \n"},
      // A name filling its field stops at the field, not at the LBA size after it.
      {"raid info full name", raid_info,
       cat({{0, 0, 0, 1}, full_name, kLba, {0x80, 0, 0, 0}, {2, 0, 0, 0}}),
       "RAID ID    : 0x00000001\nRAID NAME  : AAAA012301230123\nLBA SIZE   : 0x12345678abcdef00\n"
       "DISK INVOLVED: 31 \nRAID MODE  : UNKNOWN\nBLOCK SIZE : 0 KB\nSECTOR SIZE: 0 \n"
       "CACHEPOLICY: 0 \n"},
      {"raid info raid10", raid_info,
       cat({{0, 0, 0, 2}, text("R", 16), Bytes(8, 0), Bytes(4, 0), {10, 1, 1, 0}}),
       "RAID ID    : 0x00000002\nRAID NAME  : R\nLBA SIZE   : 0x0000000000000000\n"
       "DISK INVOLVED: \nRAID MODE  : RAID10\nBLOCK SIZE : 64 KB\nSECTOR SIZE: 512 \n"
       "CACHEPOLICY: 0 \n"},
      {"raid status",
       raid_status,
       {0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 4, 4},
       "RAID ID    : 0x00000009\nDISK INVOLVED: 00 02 \nRAID MEM DATA CORRUPT:\n02 \n"
       "RAID STATUS: Rebuilding"},
      {"raid status deleted",
       raid_status,
       {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 15},
       "RAID ID    : 0x00000009\nDISK INVOLVED: \nRAID MEM DATA CORRUPT:\n\nRAID STATUS: Deleted"},
      {"raid status unknown",
       raid_status,
       {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 6},
       "RAID ID    : 0x00000009\nDISK INVOLVED: \nRAID MEM DATA CORRUPT:\n\nRAID STATUS: UNKNOWN"},
      {"pcie",
       pcie,
       {1, 4, 16},
       "CntrID    : 01\nPCIe type : PCIe Gen4     16Gb/s\nLanes     : 16\n"},
      {"pcie no host",
       pcie,
       {0, 0, 0},
       "CntrID    : 00\nPCIe type : No HOST Connection\nLanes     : UNKNOWN\n"},
      {"pcie unknown",
       pcie,
       {0, 6, 17},
       "CntrID    : 00\nPCIe type : UNKNOWN\nLanes     : UNKNOWN\n"},
      {"pcie gen1 x3",
       pcie,
       {0, 1, 3},
       "CntrID    : 00\nPCIe type : PCIe Gen1     2.5Gb/s\nLanes     : 03\n"},
      {"disk ok", disk_status, {0, 3, 1}, "ADAPTER    : 00\nCHANNEL    : 03\nDISK STATUS: OK\n"},
      {"disk n/a", disk_status, {1, 39, 0}, "ADAPTER    : 01\nCHANNEL    : 39\nDISK STATUS: N/A\n"},
      {"disk failed",
       disk_status,
       {0, 3, 2},
       "ADAPTER    : 00\nCHANNEL    : 03\nDISK STATUS: FAILED\n"},
      {"disk other",
       disk_status,
       {0, 3, 9},
       "ADAPTER    : 00\nCHANNEL    : 03\nDISK STATUS: FAILED\n"},
      {"disk model",
       {get_disk_model, kGetDiskModel, {1, 2}},
       cat({{1, 2}, text("ST4000", 40)}),
       "CntrID    : 01\nPortID    : 02\nMODEL     : " + str(text("ST4000", 40)) + "\n"},
      {"disk sn",
       {get_disk_sn, kGetDiskSn, {1, 2}},
       cat({{1, 2}, text("ZC1", 20)}),
       "CntrID    : 01\nPortID    : 02\nDISK SN   : " + str(text("ZC1", 20)) + "\n"},
      {"disk info",
       {get_disk_info, kGetDiskInfo, {0, 3}},
       kDiskInfo,
       "CntrID                    : 0\nPortID                    : 3\n"
       "LogicPortID               : 1\nDisk type                 : NVMe\t2.5Gb/s\n"
       "LBA SIZE                  : 0x12345678abcdef00\n"
       "AVAILABLE LBA SIZE        : 0x0000000100000002\n"
       "FW VER                    : FW01ABCD\n"
       "SAS ADDESS                : 0x5000c50000000010\n"
       "SECTOR SIZE               : 512 B\nDISK LANES                : 04 LANES\n"
       "DISK TEMPERATURE          : 37 DEGREES\nDISK TEMPERATURE THRESHOLD: 70 DEGREES\n"},
  };
  // Every case is a status-0 exchange, so the whole printout comes from decoding the record.
  for (const Printout& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandDescriptor& d = command_descriptor(c.row.index);
    expect_command(d.group, d.code, 0, c.record, c.row.args);
    EXPECT_EQ(run(board, c.row), 0);
    EXPECT_EQ(console.take_out(), c.text);
    port.verify_done();
  }
}

// Across these cases the high nibble picks the interface (1 SATA, 2 SAS, 3 NVMe) and the low
// nibble the speed. An unknown interface prints one fixed text ending in a tab rather than a
// newline.
TEST_F(HostStatus, DiskTypeTexts) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x31, "NVMe\t2.5Gb/s\n"},
      {0x35, "NVMe\t32Gb/s\n"},
      {0x11, "SATA\t1.5Gb/s\n"},
      {0x13, "SATA\t6Gb/s\n"},
      {0x24, "SAS\t12Gb/s\n"},
      {0x25, "SAS\t24Gb/s\n"},
      {0x26, "SAS\tUNKNOWN speed\n"},
      {0x10, "SATA\tUNKNOWN speed\n"},
      {0x36, "NVMe\tUNKNOWN speed\n"},
      {0x45, "UNKNOWN type  UNKNOWN speed\t"},
      {0x03, "UNKNOWN type  UNKNOWN speed\t"},
  };
  for (const auto& [type, expected] : cases) {
    Bytes record = kDiskInfo;
    record[3] = type;
    // The group 0x10 and code 0xD4 are assumed to be those of kGetDiskInfo's descriptor.
    expect_command(0x10, 0xD4, 0, record, {0, 3});
    EXPECT_EQ(get_disk_info(board, kGetDiskInfo, Bytes{0, 3}.data(), 2), 0);
    const std::string out = console.take_out();
    const std::string want =
        std::string("Disk type                 : ") + expected + "LBA SIZE                  : ";
    // Only the type text varies between cases, so it is checked as a substring framed by its label
    // and the next line's label.
    EXPECT_NE(out.find(want), std::string::npos) << int{type} << "\n" << out;
  }
}

// The record carries the type decoded: what a document writer reads instead of the printout.
TEST_F(HostStatus, DiskTypeDecodedIntoTheRecord) {
  // An unknown speed or interface leaves gbps empty; for example, 0x26 decodes as SAS with no
  // speed.
  struct Case {
    uint8_t type;
    DiskInterface interface;
    std::optional<double> gbps;
  };
  const Case cases[] = {
      {0x31, DiskInterface::kNvme, 2.5},   {0x24, DiskInterface::kSas, 12},
      {0x11, DiskInterface::kSata, 1.5},   {0x26, DiskInterface::kSas, std::nullopt},
      {0x45, DiskInterface::kUnknown, {}}, {0x03, DiskInterface::kUnknown, {}},
  };
  for (const Case& c : cases) {
    Bytes record = kDiskInfo;
    record[3] = c.type;
    expect_command(0x10, 0xD4, 0, record, {0, 3});
    EXPECT_EQ(get_disk_info(board, kGetDiskInfo, Bytes{0, 3}.data(), 2), 0);
    (void)console.take_out();
    // Reads the record that report() stored during the operation, not the printed text.
    const ReportState state = take_report(board);
    ASSERT_TRUE(state.result && std::holds_alternative<DiskInfoRecord>(*state.result));
    const auto& r = std::get<DiskInfoRecord>(*state.result);
    EXPECT_EQ(r.interface, c.interface) << int{c.type};
    EXPECT_EQ(r.link_speed_gbps, c.gbps) << int{c.type};
  }
}

TEST_F(HostStatus, PcieTypeDecodedIntoTheRecord) {
  struct Case {
    uint8_t type;
    std::optional<uint8_t> generation;
    std::optional<double> gbps;
  };
  // Type 0 (no host) and type 6 both leave generation and speed empty; types 1 and 5 give Gen1 at
  // 2.5 and Gen5 at 32 Gb/s.
  const Case cases[] = {{0, {}, {}}, {1, 1, 2.5}, {5, 5, 32}, {6, {}, {}}};
  const CommandDescriptor& d = command_descriptor(kGetPcieInfo);
  for (const Case& c : cases) {
    expect_command(d.group, d.code, 0, {1, c.type, 16}, {1});
    EXPECT_EQ(get_pcie_info(board, kGetPcieInfo, Bytes{1}.data(), 1), 0);
    (void)console.take_out();
    const ReportState state = take_report(board);
    ASSERT_TRUE(state.result && std::holds_alternative<PcieInfoRecord>(*state.result));
    const auto& r = std::get<PcieInfoRecord>(*state.result);
    EXPECT_EQ(r.generation, c.generation) << int{c.type};
    EXPECT_EQ(r.link_speed_gbps, c.gbps) << int{c.type};
  }
}

TEST_F(HostStatus, ChannelFailure_AndEchoMismatch) {
  // The port answers the request with -1, so the transaction fails before any status check.
  port.expect({testing::legacy_request(0x4C, testing::request_frame(0x00, 0xD0)), {}, -1, -1});
  // A channel failure returns -1, unlike refused statuses, which return 0.
  EXPECT_EQ(clear_disk_status(board, kClearDiskStatus, nullptr, 0), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read_write Failed to perform I2C transaction[W].\n"
            "[Fail] read write: clear_disk_status line 1980\n");
  // The trailing 0x1234 argument makes the response fail its check, which takes the check sum not
  // match path and returns -1.
  expect_command(0x10, 0xD1, 0, {0, 3, 1}, {0, 3}, 0x1234);
  EXPECT_EQ(get_disk_status(board, kGetDiskStatus, Bytes{0, 3}.data(), 2), -1);
  EXPECT_EQ(console.take_out(), "[Fail] check sum not match: get_disk_status\n");
}

}  // namespace
}  // namespace kvx
