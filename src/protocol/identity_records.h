#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dataflash/config_text.h"
#include "dataflash/layout.h"
#include "platform/console.h"
#include "protocol/board_fields.h"
#include "protocol/record_list.h"

// What the identity queries read from the board, decoded. Text fields keep the board's bytes at
// their full width, zero bytes included.

namespace kvx {

struct DeviceIdRecord {
  static constexpr const char* kKind = "device_id";
  uint32_t device_id = 0;
  uint8_t pcb_version_high = 0;
  uint8_t pcb_version_low = 0;
  uint8_t revision = 0;
};

struct CapabilityRecord {
  static constexpr const char* kKind = "capability";
  uint8_t feature_flags = 0;  // bits of dflash::kCapabilityBits
  uint16_t raid_mask = 0;     // bits of dflash::kRaidBits
};

inline constexpr size_t kFirmwareDigits = 6;

/// How the firmware version's digits are to be read.
enum class FirmwareVersionFormat : uint8_t { kShort, kLong, kUnknown };

struct FirmwareVersionRecord {
  static constexpr const char* kKind = "firmware_version";
  uint8_t major = 0;
  std::array<uint8_t, kFirmwareDigits> digits{};  // one decimal digit each, as the board sent them
  uint8_t format_code = 0;                        // 0 short, 1 long
  FirmwareVersionFormat format() const {
    return format_code == 0   ? FirmwareVersionFormat::kShort
           : format_code == 1 ? FirmwareVersionFormat::kLong
                              : FirmwareVersionFormat::kUnknown;
  }
};

struct FirmwareInfoRecord {
  static constexpr const char* kKind = "firmware_info";
  int32_t firmware_length = 0;  // bytes
  uint8_t boot_flag = 0;
};

struct SerialNumberRecord {
  static constexpr const char* kKind = "serial_number";
  std::array<uint8_t, dflash::kSnWidth> serial_number{};
};

struct MacAddressRecord {
  static constexpr const char* kKind = "mac_address";
  std::array<uint8_t, kMacWidth> mac_address{};
};

inline constexpr size_t kIpAddressWidth = 4;

struct IpAddressRecord {
  static constexpr const char* kKind = "ip_address";
  std::array<uint8_t, kIpAddressWidth> ip_address{};
};

inline constexpr size_t kMessageWidth = 32;

struct MessageRecord {
  static constexpr const char* kKind = "message";
  std::array<uint8_t, kMessageWidth> message{};
};

inline constexpr size_t kDeviceMessageNameWidth = 32;

/// The network function's device message.
struct DeviceMessageRecord {
  static constexpr const char* kKind = "network_device_message";
  std::array<uint8_t, kDeviceMessageNameWidth> product_name{};
  std::array<uint8_t, dflash::kSnWidth> serial_number{};
  std::array<uint8_t, kAliasWidth> alias{};
};

struct OemDataRecord {
  static constexpr const char* kKind = "oem_data";
  uint8_t offset = 0;  // the offset the request asked for
  uint8_t oem_version = 0;
  uint8_t platform_code = 0;  // codes of dflash::kOemPlatforms
  std::array<uint8_t, dflash::kOemDataWidth> data{};
};

/// How NVMe and SAS ports share the board (the configuration word's mode).
enum class PortCoexistence : uint8_t { kApart, kCoexist, kUnknown };

struct PortInfoRecord {
  static constexpr const char* kKind = "port_info";
  uint16_t config_word = 0;
  uint8_t mode = 0;  // dflash::kPortModeApart, kPortModeCoexist, other: unknown
  bool nvme_present = false;
  uint8_t nvme_ports = 0;  // valid when present
  bool sas_sata_present = false;
  uint8_t sas_sata_ports = 0;  // valid when present
  std::array<uint16_t, dflash::kPortCount> entry_words{};
  std::array<dflash::PortEntry, dflash::kPortCount> entries{};
  PortCoexistence coexistence() const {
    return mode == dflash::kPortModeApart     ? PortCoexistence::kApart
           : mode == dflash::kPortModeCoexist ? PortCoexistence::kCoexist
                                              : PortCoexistence::kUnknown;
  }
  /// Entries with neither a device type nor a speed say nothing and are not shown.
  static bool shown(const dflash::PortEntry& e) { return e.type != 0 || e.speed != 0; }
};

/// The port population a configuration word and its entry words describe.
[[nodiscard]] PortInfoRecord port_info_of(uint16_t config_word,
                                          const std::array<uint16_t, dflash::kPortCount>& words);

struct ProductNameRecord {
  static constexpr const char* kKind = "product_name";
  std::array<uint8_t, dflash::kProductNameWidth> product_name{};
};

/// "configID PID VID": the IDs as shown, each the first kConfigIdWidth bytes of its word.
inline constexpr size_t kConfigIdWidth = 15;
struct ConfigIdRecord {
  static constexpr const char* kKind = "config_id";
  std::string product_id;
  std::string vendor_id;
};

// The text printers: each prints its record exactly as the command's printout shows it.
void print_text(Console& console, const DeviceIdRecord& r);
void print_text(Console& console, const CapabilityRecord& r);
void print_text(Console& console, const FirmwareVersionRecord& r);
void print_text(Console& console, const FirmwareInfoRecord& r);
void print_text(Console& console, const SerialNumberRecord& r);
void print_text(Console& console, const MacAddressRecord& r);
void print_text(Console& console, const IpAddressRecord& r);
void print_text(Console& console, const MessageRecord& r);
void print_text(Console& console, const DeviceMessageRecord& r);
void print_text(Console& console, const OemDataRecord& r);
void print_text(Console& console, const PortInfoRecord& r);
void print_text(Console& console, const ProductNameRecord& r);
void print_text(Console& console, const ConfigIdRecord& r);

/// The identity records: each has its text printer above and its document writer in
/// frontend/identity_json.cc.
using IdentityRecords =
    RecordList<DeviceIdRecord, CapabilityRecord, FirmwareVersionRecord, FirmwareInfoRecord,
               SerialNumberRecord, MacAddressRecord, IpAddressRecord, MessageRecord,
               DeviceMessageRecord, OemDataRecord, PortInfoRecord, ProductNameRecord,
               ConfigIdRecord>;

}  // namespace kvx
