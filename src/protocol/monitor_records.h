#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/console.h"
#include "protocol/frame.h"
#include "protocol/record_list.h"

// What the monitoring commands read from the board, decoded: the beeper, LEDs, fans and
// temperature, and the host status records (RAID, PCIe, disks) the host wrote to the board.
// Character fields keep the board's bytes at their full width, zero bytes included.

namespace kvx {

/// The bytes a write sent as its arguments, for writes that read nothing back but their status.
struct SentRecord {
  static constexpr const char* kKind = "sent";
  /// What the board taking the write was: the printout has a line for each but kSilent.
  enum class Taken : uint8_t {
    kSilent,      // a piece of a transfer, or a test write: no line of its own
    kStatus,      // a record written to the board
    kConfigured,  // the configuration updated
    kReset,       // the reset target
    kLdromRun,    // the loader started
    kApromRun,    // the application started
  };
  std::array<uint8_t, kReqPayloadRoom> bytes{};
  size_t count = 0;
  Taken taken = Taken::kSilent;
};

/// The record of a write that sent `args` (at most a request's room of them).
inline SentRecord sent_record(std::span<const uint8_t> args, SentRecord::Taken taken) {
  SentRecord r;
  r.count = std::min(args.size(), r.bytes.size());
  std::copy_n(args.begin(), r.count, r.bytes.begin());
  r.taken = taken;
  return r;
}

/// "test read": the frame the board had for the tool, as far as it came.
struct TestReadRecord {
  static constexpr const char* kKind = "test_read";
  Frame bytes{};
  uint32_t asked = 0;     // bytes read
  uint32_t returned = 0;  // bytes the channel delivered
};

/// A provisioning write: what was sent, what the board read back, and whether the two agree.
struct ReadBackRecord {
  static constexpr const char* kKind = "read_back";
  enum class Form : uint8_t { kText, kMac, kOem };
  Form form = Form::kText;
  const char* field = "";  // the document's name of the value written
  const char* label = "";  // kText: the printout's label
  size_t width = 0;
  std::array<uint8_t, kRspPayloadRoom> sent{};
  std::array<uint8_t, kRspPayloadRoom> read_back{};
  uint8_t oem_version = 0;  // kOem: read back before the compared bytes
  bool agree() const { return std::equal(sent.begin(), sent.begin() + width, read_back.begin()); }
};

struct BeeperRecord {
  static constexpr const char* kKind = "beeper";
  uint8_t operation = 0;  // 0 get, else set
  uint8_t sent_state = 0;
  bool alarming = false;  // read back for get only
  bool read() const { return operation == 0; }
};

struct LedRecord {
  static constexpr const char* kKind = "leds";
  static constexpr size_t kMost = kReqPayloadRoom - 1;
  size_t count = 0;
  std::array<uint8_t, kMost> number{};     // as typed; not sent
  std::array<uint8_t, kMost> requested{};  // the state sent
  std::array<uint8_t, kMost> reported{};   // the state read back: 1 on
};

struct FanRecord {
  static constexpr const char* kKind = "fans";
  static constexpr size_t kMostSpeeds = (kFrameBytes - 12) / 4;
  uint8_t supported = 0;
  uint8_t installed = 0;
  size_t shown = 0;  // speeds in the frame
  std::array<int32_t, kMostSpeeds> speed_rpm{};
  bool settings_read = false;  // false: the count left no room for the settings in the frame
  int32_t manual_speed = 0;
  bool manual_mode = false;
  uint8_t low_speed = 0;
  uint8_t high_speed = 0;
};

struct TemperatureRecord {
  static constexpr const char* kKind = "temperature";
  uint8_t temperature_c = 0;
  uint8_t threshold_low_c = 0;
  uint8_t threshold_high_c = 0;
  uint8_t remote_temperature_c = 0;
  uint8_t sensor_byte = 0;  // bit 0: the second sensor is selected
};

inline constexpr size_t kRaidIndexSlots = 8;
inline constexpr size_t kRaidNameWidth = 16;
inline constexpr size_t kDiskModelWidth = 40;
inline constexpr size_t kDiskSnWidth = 20;
inline constexpr size_t kDiskFirmwareWidth = 8;

struct RaidIndexRecord {
  static constexpr const char* kKind = "raid_index";
  std::array<uint32_t, kRaidIndexSlots> raid_id{};  // 0: empty slot
};

struct RaidInfoRecord {
  static constexpr const char* kKind = "raid_info";
  uint32_t raid_id = 0;
  std::array<uint8_t, kRaidNameWidth> name{};
  uint64_t lba_size = 0;
  uint32_t member_map = 0;  // bit n: disk n
  uint8_t mode = 0;
  uint8_t block_code = 0;   // units of 64 KB
  uint8_t sector_code = 0;  // units of 512 bytes
  uint8_t cache_policy = 0;
};

struct RaidStatusRecord {
  static constexpr const char* kKind = "raid_status";
  uint32_t raid_id = 0;
  uint32_t member_map = 0;
  uint32_t corrupt_map = 0;
  uint8_t status = 0;
};

struct PcieInfoRecord {
  static constexpr const char* kKind = "pcie_info";
  uint8_t controller = 0;
  uint8_t type = 0;  // 0 no host connection, n PCIe generation n
  uint8_t lanes = 0;
  // Decoded from the type.
  const char* type_text = "UNKNOWN";  // as the printout shows it
  std::optional<uint8_t> generation;  // none: no host connection or an unknown type
  std::optional<double> link_speed_gbps;
};

struct DiskStatusRecord {
  static constexpr const char* kKind = "disk_status";
  uint8_t controller = 0;
  uint8_t port = 0;
  uint8_t status = 0;  // 0 n/a, 1 ok, other failed
};

struct DiskModelRecord {
  static constexpr const char* kKind = "disk_model";
  uint8_t controller = 0;
  uint8_t port = 0;
  std::array<uint8_t, kDiskModelWidth> model{};
};

struct DiskSnRecord {
  static constexpr const char* kKind = "disk_serial_number";
  uint8_t controller = 0;
  uint8_t port = 0;
  std::array<uint8_t, kDiskSnWidth> disk_serial_number{};
};

/// A disk's interface: the high nibble of its info record's type byte.
enum class DiskInterface : uint8_t { kUnknown = 0, kSata = 1, kSas = 2, kNvme = 3 };

struct DiskInfoRecord {
  static constexpr const char* kKind = "disk_info";
  uint8_t controller = 0;
  uint8_t port = 0;
  uint8_t logical_port = 0;
  uint8_t type = 0;  // interface in the high nibble (1 SATA, 2 SAS, 3 NVMe), speed code below
  // Decoded from the type.
  DiskInterface interface = DiskInterface::kUnknown;
  const char* link_speed = nullptr;  // as the printout shows it; none: an unknown speed code
  std::optional<double> link_speed_gbps;
  uint64_t lba_size = 0;
  uint64_t available_lba_size = 0;
  std::array<uint8_t, kDiskFirmwareWidth> firmware_version{};
  uint64_t sas_address = 0;
  uint8_t sector_code = 0;  // units of 512 bytes
  uint8_t lanes = 0;
  uint8_t temperature_c = 0;
  uint8_t temperature_threshold_c = 0;
};

/// The board's update targets: which devices a firmware or data flash update is to reach.
struct UpdateTargetsRecord {
  static constexpr const char* kKind = "update_targets";
  static constexpr size_t kEntries = 8;
  static constexpr uint8_t kAprom = 0x02;   // option bit: the APROM is to be upgraded
  static constexpr uint8_t kEeprom = 0x10;  // option bit: the EEPROM is to be upgraded
  std::array<uint16_t, kEntries> device_id{};
  std::array<uint8_t, kEntries> revision{};
  std::array<uint8_t, kEntries> option{};
};

/// Which program the MCU runs: the application (APROM) or its loader (LDROM).
struct FlashModeRecord {
  static constexpr const char* kKind = "flash_mode";
  static constexpr uint8_t kAprom = 1;
  static constexpr uint8_t kLdrom = 2;
  uint8_t mode = 0;
};

inline constexpr unsigned kRaidBlockUnitKb = 64;
inline constexpr unsigned kSectorUnitBytes = 512;
inline constexpr unsigned kPcieMaxLanes = 16;

/// The names the printouts give codes of these records ("UNKNOWN" for a code without one).
[[nodiscard]] const char* raid_mode_text(uint8_t mode);
[[nodiscard]] const char* raid_status_text(uint8_t status);

void print_text(Console& console, const SentRecord& r);
/// Nothing: the frame is dumped only in verbose mode, as it is read.
void print_text(Console& console, const TestReadRecord& r);
void print_text(Console& console, const ReadBackRecord& r);
void print_text(Console& console, const BeeperRecord& r);
void print_text(Console& console, const LedRecord& r);
void print_text(Console& console, const FanRecord& r);
void print_text(Console& console, const TemperatureRecord& r);
void print_text(Console& console, const RaidIndexRecord& r);
void print_text(Console& console, const RaidInfoRecord& r);
void print_text(Console& console, const RaidStatusRecord& r);
void print_text(Console& console, const PcieInfoRecord& r);
void print_text(Console& console, const DiskStatusRecord& r);
void print_text(Console& console, const DiskModelRecord& r);
void print_text(Console& console, const DiskSnRecord& r);
void print_text(Console& console, const DiskInfoRecord& r);
void print_text(Console& console, const UpdateTargetsRecord& r);
void print_text(Console& console, const FlashModeRecord& r);

/// The monitoring and update records: each has its text printer above and its document writer
/// in frontend/monitor_json.cc.
using MonitorRecords =
    RecordList<SentRecord, TestReadRecord, ReadBackRecord, BeeperRecord, LedRecord, FanRecord,
               TemperatureRecord, RaidIndexRecord, RaidInfoRecord, RaidStatusRecord, PcieInfoRecord,
               DiskStatusRecord, DiskModelRecord, DiskSnRecord, DiskInfoRecord, UpdateTargetsRecord,
               FlashModeRecord>;

}  // namespace kvx
