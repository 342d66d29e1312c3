/*
 * Carries out the host-status commands that write disk, RAID and PCIe records to the board and
 * read them back. Every write goes through write_record and every read through query_record. Both
 * check the argument bytes and run the exchange with report_host_status as the status reporter; a
 * write then reports the bytes it sent, and a read hands the 56-byte response payload to a
 * per-command decoder. Each decoder reads big-endian fields at fixed offsets into a record struct
 * and passes it to report. host_status_operations lists these operations as rows for the executor.
 */
#include "protocol/host_status_ops.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "dataflash/config_text.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// report_host_status prints ERROR for this status and NOT SUPPORTED for any other status it is
// given.
constexpr uint32_t kHostStatusError = 2;

// Records as the queries receive them, offsets from response offset 8; numbers big-endian.
using Record = std::span<const uint8_t, kRspPayloadRoom>;

namespace raid_info {
// Byte offsets into the record, which starts at response offset 8. The name field starts at kName
// and runs kRaidNameWidth bytes; the static_asserts below check that it fits.
constexpr size_t kId = 0, kName = 4, kLba = 20, kMembers = 28, kMode = 32, kBlock = 33,
                 kSector = 34, kCache = 35;
}
namespace raid_status {
// Three big-endian words, then a single status byte at offset 12.
constexpr size_t kId = 0, kMembers = 4, kCorrupt = 8, kStatus = 12;
}
namespace pcie {
// One byte each, at the start of the record.
constexpr size_t kController = 0, kType = 1, kLanes = 2;
}  // namespace pcie
namespace disk {
// Status, model and serial records share controller and port at offsets 0 and 1.
constexpr size_t kController = 0, kPort = 1, kStatus = 2;
// The model and serial text starts at the same offset 2 that holds the status or the logical port
// in other records.
constexpr size_t kText = 2;
constexpr size_t kLogicalPort = 2, kType = 3, kLba = 4, kAvailableLba = 12, kFwVersion = 20,
                 kSasAddress = 28, kSector = 36, kLanes = 37, kTemperature = 38, kCritical = 39;
}  // namespace disk

// The status value picks between only two texts, so any nonzero status other than 2 is shown as
// NOT SUPPORTED.
void report_host_status(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "status:%s\n",
                 x.status == kHostStatusError ? "ERROR" : "NOT SUPPORTED");
}

// A write answers with nothing to decode, so on success the report is built from the argument
// bytes that were sent.
int32_t write_record(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  // Bad arguments give -1 before any exchange is attempted.
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  CommandExchange x;
  // When run_exchange yields a value, that value is the operation's result and nothing is
  // reported.
  if (auto done = run_exchange(board, index, args, x, report_host_status)) return *done;
  report(board, sent_record(args, SentRecord::Taken::kStatus));
  return 0;
}

using RecordDecoder = void (*)(Board& board, Record record);

// Same exchange as write_record, but on success the response payload goes to the decoder chosen by
// the calling operation.
int32_t query_record(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                     RecordDecoder decode) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(board, index, args, x, report_host_status)) return *done;
  // The decoder sees only the bytes after the 8-byte echo and status header, so its offsets count
  // from 0 at response offset 8.
  decode(board, Record(std::span<const uint8_t>(x.response).subspan<kRspPayload>()));
  return 0;
}

// A field offset or width that would read past the 56-byte record fails the build here instead of
// reading out of bounds.
static_assert(raid_info::kName + kRaidNameWidth <= kRspPayloadRoom);
static_assert(disk::kText + kDiskModelWidth <= kRspPayloadRoom);
static_assert(disk::kFwVersion + kDiskFirmwareWidth <= kRspPayloadRoom);

// Two big-endian words, high word first: bytes 00 00 00 01 00 00 00 02 give 0x0000000100000002.
uint64_t load_be64_at(Record r, size_t at) {
  return (uint64_t{load_be32(r, at)} << 32) | load_be32(r, at + 4);
}

// Copies exactly N bytes, padding and zero bytes included, with no search for a terminator.
template <size_t N>
void copy_chars(Record r, size_t at, std::array<uint8_t, N>& to) {
  std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

void decode_raid_index(Board& board, Record r) {
  RaidIndexRecord out;
  // kRaidIndexSlots big-endian IDs sit back to back from offset 0, four bytes apart.
  for (size_t k = 0; k < kRaidIndexSlots; ++k) out.raid_id[k] = load_be32(r, 4 * k);
  report(board, out);
}

void decode_raid_info(Board& board, Record r) {
  using namespace raid_info;
  RaidInfoRecord out;
  out.raid_id = load_be32(r, kId);
  copy_chars(r, kName, out.name);
  out.lba_size = load_be64_at(r, kLba);
  out.member_map = load_be32(r, kMembers);
  out.mode = r[kMode];
  out.block_code = r[kBlock];
  out.sector_code = r[kSector];
  out.cache_policy = r[kCache];
  report(board, out);
}

void decode_raid_status(Board& board, Record r) {
  using namespace raid_status;
  report(board, RaidStatusRecord{.raid_id = load_be32(r, kId),
                                 .member_map = load_be32(r, kMembers),
                                 .corrupt_map = load_be32(r, kCorrupt),
                                 .status = r[kStatus]});
}

// The printed text and numeric speed of one PCIe link type.
struct PcieLink {
  const char* text;
  double gbps;
};

// PCIe generations 1-5.
constexpr PcieLink kPcieLinks[] = {{"PCIe Gen1     2.5Gb/s", 2.5},
                                   {"PCIe Gen2     5Gb/s", 5},
                                   {"PCIe Gen3     8Gb/s", 8},
                                   {"PCIe Gen4     16Gb/s", 16},
                                   {"PCIe Gen5     32Gb/s", 32}};

// A type byte of 0 means no host link. Types 1 to 5 pick kPcieLinks[type - 1], so type 3 gives
// generation 3 at 8 Gb/s. A larger type leaves type_text, generation and speed as the record was
// constructed.
void decode_pcie_info(Board& board, Record r) {
  using namespace pcie;
  PcieInfoRecord out;
  out.controller = r[kController];
  out.type = r[kType];
  out.lanes = r[kLanes];
  if (out.type == 0) {
    out.type_text = "No HOST Connection";
  } else if (out.type <= std::size(kPcieLinks)) {
    const PcieLink& link = kPcieLinks[out.type - 1];
    out.type_text = link.text;
    out.generation = out.type;
    out.link_speed_gbps = link.gbps;
  }
  report(board, out);
}

// Splits the type byte into its high nibble (interface) and low nibble (speed code), so 0x34 gives
// interface 3 and speed 4. SATA and SAS share the SAS/SATA speed table, and NVMe uses its own.
void decode_disk_type(DiskInfoRecord& out) {
  constexpr unsigned kInterfaceShift = 4;
  constexpr unsigned kSpeedMask = 0xF;
  const unsigned interface = out.type >> kInterfaceShift;
  const unsigned speed = out.type & kSpeedMask;
  dflash::PortKind kind = dflash::PortKind::kSasSata;
  switch (interface) {
    case static_cast<unsigned>(DiskInterface::kSata):
    case static_cast<unsigned>(DiskInterface::kSas):
      break;
    case static_cast<unsigned>(DiskInterface::kNvme):
      kind = dflash::PortKind::kNvme;
      break;
    // An unknown interface returns early, leaving interface and both speed fields unset.
    default:
      return;
  }
  out.interface = static_cast<DiskInterface>(interface);
  out.link_speed = dflash::link_speed(kind, speed);
  out.link_speed_gbps = dflash::link_speed_gbps(kind, speed);
}

void decode_disk_status(Board& board, Record r) {
  report(board, DiskStatusRecord{.controller = r[disk::kController],
                                 .port = r[disk::kPort],
                                 .status = r[disk::kStatus]});
}

void decode_disk_model(Board& board, Record r) {
  DiskModelRecord out;
  out.controller = r[disk::kController];
  out.port = r[disk::kPort];
  copy_chars(r, disk::kText, out.model);
  report(board, out);
}

void decode_disk_sn(Board& board, Record r) {
  DiskSnRecord out;
  out.controller = r[disk::kController];
  out.port = r[disk::kPort];
  copy_chars(r, disk::kText, out.disk_serial_number);
  report(board, out);
}

void decode_disk_info(Board& board, Record r) {
  using namespace disk;
  DiskInfoRecord out;
  out.controller = r[kController];
  out.port = r[kPort];
  out.logical_port = r[kLogicalPort];
  out.type = r[kType];
  // Must come after out.type is set, because decode_disk_type reads it.
  decode_disk_type(out);
  out.lba_size = load_be64_at(r, kLba);
  out.available_lba_size = load_be64_at(r, kAvailableLba);
  copy_chars(r, kFwVersion, out.firmware_version);
  out.sas_address = load_be64_at(r, kSasAddress);
  out.sector_code = r[kSector];
  out.lanes = r[kLanes];
  out.temperature_c = r[kTemperature];
  out.temperature_threshold_c = r[kCritical];
  report(board, out);
}

}  // namespace

// The write operations all run write_record; the index the caller passes chooses the command that
// is sent.
int32_t clear_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_raid_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_pcie_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_disk_model(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_disk_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_disk_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}
int32_t write_raid_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(board, index, parameters, count);
}

// The query operations differ only in which decoder reads the response.
int32_t get_raid_index(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_raid_index);
}
int32_t get_raid_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_raid_info);
}
int32_t get_raid_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_raid_status);
}
int32_t get_pcie_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_pcie_info);
}
int32_t get_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_disk_status);
}
int32_t get_disk_model(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_disk_model);
}
int32_t get_disk_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_disk_sn);
}
int32_t get_disk_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(board, index, parameters, count, decode_disk_info);
}

// Sixteen rows pair each command index with its operation, adapted to the executor's signature by
// common<>. The function-local static array outlives every call, so the returned span stays valid.
std::span<const OperationRow> host_status_operations() {
  static constexpr OperationRow kRows[] = {
      {kClearDiskStatus, common<clear_disk_status>},
      {kWriteDiskStatus, common<write_disk_status>},
      {kWriteRaidStatus, common<write_raid_status>},
      {kWritePcieInfo, common<write_pcie_info>},
      {kWriteDiskModel, common<write_disk_model>},
      {kWriteDiskSn, common<write_disk_sn>},
      {kWriteDiskInfo, common<write_disk_info>},
      {kWriteRaidInfo, common<write_raid_info>},
      {kGetRaidIndex, common<get_raid_index>},
      {kGetRaidInfo, common<get_raid_info>},
      {kGetRaidStatus, common<get_raid_status>},
      {kGetPcieInfo, common<get_pcie_info>},
      {kGetDiskStatus, common<get_disk_status>},
      {kGetDiskModel, common<get_disk_model>},
      {kGetDiskSn, common<get_disk_sn>},
      {kGetDiskInfo, common<get_disk_info>},
  };
  return kRows;
}

}  // namespace kvx
