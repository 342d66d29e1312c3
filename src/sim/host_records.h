#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::sim {

// The host's storage status as the board mirrors it: records the host writes (group 0x00) and
// anybody reads back (group 0x10, same code). Each record begins with its key: controller and
// port for disks, the RAID ID for arrays, the controller for the PCIe link.

enum class RecordKind : uint8_t {
  kDiskStatus,
  kDiskModel,
  kDiskSn,
  kDiskInfo,
  kRaidInfo,
  kRaidStatus,
  kPcieInfo,
};
inline constexpr size_t kRecordKinds = 7;

struct RecordLayout {
  RecordKind kind;
  const char* name;  // key of the state file
  size_t length;
  size_t key_length;
  size_t capacity;  // records the board has room for
};

inline constexpr size_t kControllers = 2;
inline constexpr size_t kPortsPerController = 40;
inline constexpr size_t kDiskSlots = kControllers * kPortsPerController;
inline constexpr size_t kRaidSlots = 8;

inline constexpr std::array<RecordLayout, kRecordKinds> kRecordLayouts = {{
    {RecordKind::kDiskStatus, "disk_status", 3, 2, kDiskSlots},
    {RecordKind::kDiskModel, "disk_model", 42, 2, kDiskSlots},
    {RecordKind::kDiskSn, "disk_sn", 22, 2, kDiskSlots},
    {RecordKind::kDiskInfo, "disk_info", 40, 2, kDiskSlots},
    {RecordKind::kRaidInfo, "raid_info", 36, 4, kRaidSlots},
    {RecordKind::kRaidStatus, "raid_status", 13, 4, kRaidSlots},
    {RecordKind::kPcieInfo, "pcie_info", 3, 1, kControllers},
}};

constexpr bool record_layouts_in_order() {
  for (size_t i = 0; i < kRecordLayouts.size(); ++i) {
    if (static_cast<size_t>(kRecordLayouts[i].kind) != i) return false;
  }
  return true;
}
static_assert(record_layouts_in_order());

constexpr const RecordLayout& record_layout(RecordKind kind) {
  return kRecordLayouts[static_cast<size_t>(kind)];
}

/// Every record the host wrote, per kind in the order first written.
struct HostRecords {
  std::array<std::vector<std::vector<uint8_t>>, kRecordKinds> records;
  bool operator==(const HostRecords&) const = default;
};

/// Whether a key names a slot the board has: controller 0 or 1, port 0 to 39, a RAID ID other
/// than 0.
[[nodiscard]] bool valid_key(RecordKind kind, std::span<const uint8_t> key);
/// The record with this key, or nullptr.
const std::vector<uint8_t>* find_record(const HostRecords& host, RecordKind kind,
                                        std::span<const uint8_t> key);
/// Replaces the record with the same key or adds it; false when the kind has no room left.
[[nodiscard]] bool store_record(HostRecords& host, RecordKind kind,
                                std::span<const uint8_t> record);

/// The state file: one "kind=hex bytes" line per record.
std::string format_host_records(const HostRecords& host, uint32_t index);
[[nodiscard]] bool parse_host_records(std::string_view text, HostRecords* host, std::string* error);

}  // namespace kvx::sim
