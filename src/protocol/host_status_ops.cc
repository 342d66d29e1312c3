#include "protocol/host_status_ops.h"

#include "dataflash/config_text.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/frame.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

constexpr uint32_t kHostStatusError = 2;

// Records as the queries receive them, offsets from response offset 8; numbers big-endian.
using Record = std::span<const uint8_t, kRspPayloadRoom>;

constexpr size_t kRaidIndexSlots = 8;

namespace raid_info {
constexpr size_t kId = 0, kName = 4, kNameWidth = 16, kLba = 20, kMembers = 28, kMode = 32,
                 kBlock = 33, kSector = 34, kCache = 35;
}
namespace raid_status {
constexpr size_t kId = 0, kMembers = 4, kCorrupt = 8, kStatus = 12;
}
namespace pcie {
constexpr size_t kController = 0, kType = 1, kLanes = 2;
constexpr unsigned kMaxLanes = 16;
}  // namespace pcie
namespace disk {
constexpr size_t kController = 0, kPort = 1, kStatus = 2;
constexpr size_t kText = 2, kModelWidth = 40, kSnWidth = 20;
constexpr size_t kLogicalPort = 2, kType = 3, kLba = 4, kAvailableLba = 12, kFwVersion = 20,
                 kFwVersionWidth = 8, kSasAddress = 28, kSector = 36, kLanes = 37,
                 kTemperature = 38, kCritical = 39;
enum Interface : unsigned { kSata = 1, kSas = 2, kNvme = 3 };
}  // namespace disk

constexpr unsigned kBlockUnitKb = 64;
constexpr unsigned kSectorUnit = 512;

void report_host_status(uint32_t index, const CommandExchange& x) {
  status_message(index, "status:%s\n", x.status == kHostStatusError ? "ERROR" : "NOT SUPPORTED");
}

int32_t write_record(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(handle, index, args, x, report_host_status)) return *done;
  console_printf("status OK\n");
  return 0;
}

using RecordPrinter = void (*)(Record record);

int32_t query_record(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                     RecordPrinter print) {
  std::span<const uint8_t> args;
  if (!argument_bytes(index, parameters, count, args)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(handle, index, args, x, report_host_status)) return *done;
  print(Record(std::span<const uint8_t>(x.response).subspan<kRspPayload>()));
  return 0;
}

void print_hex64(Record r, size_t at) {
  console_printf("0x%08x%08x\n", load_be32(r, at), load_be32(r, at + 4));
}

void print_bits(uint32_t map) {
  for (unsigned i = 0; i < 32; ++i) {
    if (map & (1u << i)) console_printf("%02d ", i);
  }
}

void print_chars(Record r, size_t at, size_t width) {
  console_write_received(r.data() + at, width);
}

const char* raid_mode_text(uint8_t mode) {
  switch (mode) {
    case 0:
      return "RAID0";
    case 1:
      return "RAID1";
    case 5:
      return "RAID5";
    case 6:
      return "RAID6";
    case 7:
      return "JBOD";
    case 10:
      return "RAID10";
    default:
      return "UNKNOWN";
  }
}

const char* raid_status_text(uint8_t status) {
  switch (status) {
    case 0:
      return "Normal";
    case 1:
      return "Critical";
    case 2:
      return "Disable";
    case 3:
      return "Initializing";
    case 4:
      return "Rebuilding";
    case 5:
      return "Verifying";
    case 15:
      return "Deleted";
    default:
      return "UNKNOWN";
  }
}

const char* pcie_type_text(uint8_t type) {
  switch (type) {
    case 0:
      return "No HOST Connection";
    case 1:
      return "PCIe Gen1     2.5Gb/s";
    case 2:
      return "PCIe Gen2     5Gb/s";
    case 3:
      return "PCIe Gen3     8Gb/s";
    case 4:
      return "PCIe Gen4     16Gb/s";
    case 5:
      return "PCIe Gen5     32Gb/s";
    default:
      return "UNKNOWN";
  }
}

void print_disk_type(uint8_t type) {
  const unsigned interface = type >> 4;
  const unsigned speed = type & 0xF;
  const char* text = nullptr;
  switch (interface) {
    case disk::kSata:
      console_printf("SATA\t");
      text = dflash::link_speed(dflash::PortKind::kSasSata, speed);
      break;
    case disk::kSas:
      console_printf("SAS\t");
      text = dflash::link_speed(dflash::PortKind::kSasSata, speed);
      break;
    case disk::kNvme:
      console_printf("NVMe\t");
      text = dflash::link_speed(dflash::PortKind::kNvme, speed);
      break;
    default:
      console_printf("UNKNOWN type  UNKNOWN speed\t");
      return;
  }
  if (text != nullptr) {
    console_printf("%s\n", text);
  } else {
    console_printf("UNKNOWN speed\n");
  }
}

void print_raid_index(Record r) {
  console_printf("Raid id list :");
  for (size_t k = 0; k < kRaidIndexSlots; ++k) {
    const uint32_t id = load_be32(r, 4 * k);
    if (id != 0) console_printf("index[%d] raid ID 0x%08x", static_cast<int>(k), id);
  }
  console_printf("\n");
}

void print_raid_info(Record r) {
  using namespace raid_info;
  console_printf("RAID ID    : 0x%08x\n", load_be32(r, kId));
  // A name that fills its field has no terminator: print at most the field.
  console_printf("RAID NAME  : %.*s\n", static_cast<int>(kNameWidth),
                 reinterpret_cast<const char*>(r.data() + kName));
  console_printf("LBA SIZE   : ");
  print_hex64(r, kLba);
  console_printf("DISK INVOLVED: ");
  print_bits(load_be32(r, kMembers));
  console_printf("\n");
  console_printf("RAID MODE  : %s\n", raid_mode_text(r[kMode]));
  console_printf("BLOCK SIZE : %d KB\n", static_cast<int>(r[kBlock] * kBlockUnitKb));
  console_printf("SECTOR SIZE: %d \n", static_cast<int>(r[kSector] * kSectorUnit));
  console_printf("CACHEPOLICY: %d \n", r[kCache]);
}

void print_raid_status(Record r) {
  using namespace raid_status;
  console_printf("RAID ID    : 0x%08x\n", load_be32(r, kId));
  console_printf("DISK INVOLVED: ");
  print_bits(load_be32(r, kMembers));
  console_printf("\n");
  console_printf("RAID MEM DATA CORRUPT:\n");
  print_bits(load_be32(r, kCorrupt));
  console_printf("\n");
  console_printf("RAID STATUS: %s", raid_status_text(r[kStatus]));
}

void print_pcie_info(Record r) {
  using namespace pcie;
  console_printf("CntrID    : %02d\n", r[kController]);
  console_printf("PCIe type : %s", pcie_type_text(r[kType]));
  console_printf("\n");
  console_printf("Lanes     : ");
  if (r[kLanes] >= 1 && r[kLanes] <= kMaxLanes) {
    console_printf("%02d", r[kLanes]);
  } else {
    console_printf("UNKNOWN");
  }
  console_printf("\n");
}

void print_disk_status(Record r) {
  console_printf("ADAPTER    : %02d\n", r[disk::kController]);
  console_printf("CHANNEL    : %02d\n", r[disk::kPort]);
  const uint8_t status = r[disk::kStatus];
  console_printf("DISK STATUS: %s", status == 0 ? "N/A\n" : status == 1 ? "OK\n" : "FAILED\n");
}

template <const char* Label, size_t Width>
void print_disk_text(Record r) {
  console_printf("CntrID    : %02d\n", r[disk::kController]);
  console_printf("PortID    : %02d\n", r[disk::kPort]);
  console_printf("%s", Label);
  print_chars(r, disk::kText, Width);
  console_printf("\n");
}
constexpr char kModelLabel[] = "MODEL     : ";
constexpr char kSnLabel[] = "DISK SN   : ";

void print_disk_info(Record r) {
  using namespace disk;
  console_printf("CntrID                    : %d\n", r[kController]);
  console_printf("PortID                    : %d\n", r[kPort]);
  console_printf("LogicPortID               : %d\n", r[kLogicalPort]);
  console_printf("Disk type                 : ");
  print_disk_type(r[kType]);
  console_printf("LBA SIZE                  : ");
  print_hex64(r, kLba);
  console_printf("AVAILABLE LBA SIZE        : ");
  print_hex64(r, kAvailableLba);
  console_printf("FW VER                    : ");
  print_chars(r, kFwVersion, kFwVersionWidth);
  console_printf("\n");
  console_printf("SAS ADDESS                : ");
  print_hex64(r, kSasAddress);
  console_printf("SECTOR SIZE               : %02d B\n",
                 static_cast<int>(r[kSector] * kSectorUnit));
  console_printf("DISK LANES                : %02d LANES\n", r[kLanes]);
  console_printf("DISK TEMPERATURE          : %02d DEGREES\n", r[kTemperature]);
  console_printf("DISK TEMPERATURE THRESHOLD: %02d DEGREES\n", r[kCritical]);
}

}  // namespace

int32_t clear_disk_status(uint32_t handle, uint32_t index, const uint8_t* parameters,
                          uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_disk_status(uint32_t handle, uint32_t index, const uint8_t* parameters,
                          uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_raid_status(uint32_t handle, uint32_t index, const uint8_t* parameters,
                          uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_pcie_info(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_disk_model(uint32_t handle, uint32_t index, const uint8_t* parameters,
                         uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_disk_sn(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_disk_info(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t count) {
  return write_record(handle, index, parameters, count);
}
int32_t write_raid_info(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t count) {
  return write_record(handle, index, parameters, count);
}

int32_t get_raid_index(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count, print_raid_index);
}
int32_t get_raid_info(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count, print_raid_info);
}
int32_t get_raid_status(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t count) {
  return query_record(handle, index, parameters, count, print_raid_status);
}
int32_t get_pcie_info(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count, print_pcie_info);
}
int32_t get_disk_status(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t count) {
  return query_record(handle, index, parameters, count, print_disk_status);
}
int32_t get_disk_model(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count,
                      print_disk_text<kModelLabel, disk::kModelWidth>);
}
int32_t get_disk_sn(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count, print_disk_text<kSnLabel, disk::kSnWidth>);
}
int32_t get_disk_info(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return query_record(handle, index, parameters, count, print_disk_info);
}

}  // namespace kvx
