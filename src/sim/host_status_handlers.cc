/*
 * Serves the host's storage status commands on the board. Each write handler validates the
 * record's key, stores the record in the board's HostRecords and sets host_changed. Each query
 * handler looks up a record by the key in its payload and copies it into the response. One more
 * command lists the IDs of the known arrays. Writes and queries each use one template instantiated
 * per RecordKind, so record length and key width come from kRecordLayouts at compile time.
 * host_status_routes hands out the table that maps each command to its handler.
 */
#include <algorithm>

#include "platform/bytes.h"
#include "sim/host_records.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

// The host writes a record as the payload from request offset 4 and reads it back from response
// offset 8; a query's payload is the record's key. Status 2 is this family's error: a slot the
// board does not have, no room for another array, or an array it does not know.
namespace {

// The index answer packs up to kRaidSlots four-byte IDs from the start of the response payload.
// With 8 slots that is 32 bytes, and the assertion keeps those bytes inside the frame.
constexpr size_t kRaidIndexAt = kRspPayload;
constexpr size_t kRaidIdWidth = 4;
static_assert(kRaidIndexAt + kRaidSlots * kRaidIdWidth <= kFrameSize);

template <RecordKind K>
uint32_t write_record(McuContext& c) {
  // The layout is constexpr, so each instantiation checks that its own record fits after the
  // request payload offset. For example, disk_model's 42 bytes must end within the frame.
  constexpr RecordLayout entry = record_layout(K);
  static_assert(kReqPayload + entry.length <= kFrameSize);
  // The record's first key_length bytes are its key. The key is checked before storing so that a
  // slot the board lacks never enters HostRecords.
  const std::span<const uint8_t> record = c.request.subspan(kReqPayload, entry.length);
  if (!valid_key(K, record.first(entry.key_length))) return kStatusError;
  // store_record refuses a new key once the kind's capacity is used. A ninth array ID fails here,
  // while a write to a known ID still replaces it.
  if (!store_record(c.board.host, K, record)) return kStatusError;
  // This is set only after a successful store; both error returns leave host_changed false, which
  // the tests check.
  c.host_changed = true;
  return kStatusOk;
}

template <RecordKind K>
uint32_t query_record(McuContext& c) {
  constexpr RecordLayout entry = record_layout(K);
  static_assert(kRspPayload + entry.length <= kFrameSize);
  // Only the key is read from the request; any bytes after it are ignored.
  const std::span<const uint8_t> key = c.request.subspan(kReqPayload, entry.key_length);
  if (!valid_key(K, key)) return kStatusError;
  const std::vector<uint8_t>* record = find_record(c.board.host, K, key);
  const auto out = c.response.begin() + kRspPayload;
  if (record != nullptr) {
    // A stored record always has entry.length bytes, so the static_assert above also bounds this
    // copy.
    std::copy(record->begin(), record->end(), out);
    return kStatusOk;
  }
  // A disk slot or link nobody reported reads as empty; an array nobody reported does not exist.
  if (K == RecordKind::kRaidInfo || K == RecordKind::kRaidStatus) return kStatusError;
  // Only the key is written back. The record's remaining bytes keep whatever the response already
  // held, so an unreported port 3 on controller 0 reads as 00 03 then the untouched byte.
  std::copy(key.begin(), key.end(), out);
  return kStatusOk;
}

uint32_t handle_clear_disk_status(McuContext& c) {
  // Only disk status records are dropped; models, serial numbers, disk info, arrays and links
  // stay. host_changed is set even when there was nothing to clear.
  c.board.host.records[static_cast<size_t>(RecordKind::kDiskStatus)].clear();
  c.host_changed = true;
  return kStatusOk;
}

uint32_t handle_write_disk_status(McuContext& c) {
  return write_record<RecordKind::kDiskStatus>(c);
}
uint32_t handle_write_disk_model(McuContext& c) {
  return write_record<RecordKind::kDiskModel>(c);
}
uint32_t handle_write_disk_sn(McuContext& c) {
  return write_record<RecordKind::kDiskSn>(c);
}
uint32_t handle_write_disk_info(McuContext& c) {
  return write_record<RecordKind::kDiskInfo>(c);
}
uint32_t handle_write_raid_info(McuContext& c) {
  return write_record<RecordKind::kRaidInfo>(c);
}
uint32_t handle_write_raid_status(McuContext& c) {
  return write_record<RecordKind::kRaidStatus>(c);
}
uint32_t handle_write_pcie_info(McuContext& c) {
  return write_record<RecordKind::kPcieInfo>(c);
}

uint32_t handle_get_disk_status(McuContext& c) {
  return query_record<RecordKind::kDiskStatus>(c);
}
uint32_t handle_get_disk_model(McuContext& c) {
  return query_record<RecordKind::kDiskModel>(c);
}
uint32_t handle_get_disk_sn(McuContext& c) {
  return query_record<RecordKind::kDiskSn>(c);
}
uint32_t handle_get_disk_info(McuContext& c) {
  return query_record<RecordKind::kDiskInfo>(c);
}
uint32_t handle_get_raid_info(McuContext& c) {
  return query_record<RecordKind::kRaidInfo>(c);
}
uint32_t handle_get_raid_status(McuContext& c) {
  return query_record<RecordKind::kRaidStatus>(c);
}
uint32_t handle_get_pcie_info(McuContext& c) {
  return query_record<RecordKind::kPcieInfo>(c);
}

// The arrays the host reported, in the order first reported.
uint32_t handle_get_raid_index(McuContext& c) {
  // Arrays are taken from the raid_info records only, in the order of their first write. A
  // replaced record keeps its position.
  const auto& arrays = c.board.host.records[static_cast<size_t>(RecordKind::kRaidInfo)];
  // The kRaidSlots bound keeps the copy inside the region the static_assert checked, whatever the
  // vector's size.
  for (size_t k = 0; k < arrays.size() && k < kRaidSlots; ++k) {
    // The first kRaidIdWidth bytes of a raid_info record are its key, the RAID ID. Positions past
    // the last array are not written.
    std::copy_n(arrays[k].begin(), kRaidIdWidth,
                c.response.begin() + kRaidIndexAt + static_cast<ptrdiff_t>(k * kRaidIdWidth));
  }
  return kStatusOk;
}

// clang-format off
constexpr McuRoute kRoutes[] = {
    {cmd::kClearDiskStatus, handle_clear_disk_status},
    {cmd::kWriteDiskStatus, handle_write_disk_status},
    {cmd::kWriteDiskModel, handle_write_disk_model},
    {cmd::kWriteDiskSn, handle_write_disk_sn},
    {cmd::kWriteDiskInfo, handle_write_disk_info},
    {cmd::kWriteRaidInfo, handle_write_raid_info},
    {cmd::kWriteRaidStatus, handle_write_raid_status},
    {cmd::kWritePcieInfo, handle_write_pcie_info},
    {cmd::kGetRaidIndex, handle_get_raid_index},
    {cmd::kGetDiskStatus, handle_get_disk_status},
    {cmd::kGetDiskModel, handle_get_disk_model},
    {cmd::kGetDiskSn, handle_get_disk_sn},
    {cmd::kGetDiskInfo, handle_get_disk_info},
    {cmd::kGetRaidInfo, handle_get_raid_info},
    {cmd::kGetRaidStatus, handle_get_raid_status},
    {cmd::kGetPcieInfo, handle_get_pcie_info},
};
// clang-format on
static_assert(routes_unique(kRoutes));

}  // namespace

RouteTable host_status_routes() {
  return kRoutes;
}

}  // namespace kvx::sim
