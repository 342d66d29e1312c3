#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataflash/layout.h"
#include "sim/board_devices.h"
#include "sim/host_records.h"
#include "sim/loader_state.h"

namespace kvx::sim {

enum class Chip : uint8_t { kM054 = 0, kM487 = 1 };

const char* chip_name(Chip chip);  // "m054" / "m487"
[[nodiscard]] bool parse_chip(std::string_view text, Chip* chip);
const dflash::Variant& chip_variant(Chip chip);

enum class McuMode : uint8_t { kApplication, kLoader };

inline constexpr size_t kMacWidth = 6;
inline constexpr size_t kIpWidth = 4;
inline constexpr size_t kMessageWidth = 32;
inline constexpr size_t kAliasWidth = 10;
inline constexpr size_t kNetNameWidth = 16;
inline constexpr size_t kFwDigits = 6;
// The board limit again, on purpose: the virtual board checks what the wire says on its own.
inline constexpr uint32_t kMaxBoards = 32;

/// What the board keeps outside its data flash image (the board's text file).
struct BoardInfo {
  McuMode mode = McuMode::kApplication;
  uint32_t device_id = 0;
  uint8_t pcb_hi = 0;
  uint8_t pcb_lo = 0;
  uint8_t revision = 0;
  uint8_t fw_major = 0;
  std::array<uint8_t, kFwDigits> fw_digits{};
  uint8_t fw_format = 0;
  uint32_t fw_length = 0;
  uint8_t boot_flag = 0;
  std::array<uint8_t, kMacWidth> mac{};
  std::array<uint8_t, kIpWidth> ip{};
  std::array<uint8_t, kMessageWidth> message{};
  std::array<uint8_t, kAliasWidth> alias{};
  // The network function's account: name and password, zero-padded.
  std::array<uint8_t, kNetNameWidth> net_user{'k', 'v', '0'};
  std::array<uint8_t, kNetNameWidth> net_key{'5', '8', '3', '1', '0', '4'};
  bool operator==(const BoardInfo&) const = default;
};

/// The identity the board keeps in its data flash image, decoded (image fields are little-endian).
struct Identity {
  std::array<uint8_t, dflash::kSnWidth> sn{};
  std::array<uint8_t, dflash::kProductNameWidth> product_name{};
  uint8_t oem_ver = 0;
  uint8_t oem_platform = 0;
  std::array<uint8_t, dflash::kOemDataWidth> oem_data{};
  uint8_t capability = 0;
  uint16_t raid_mask = 0;
  uint16_t port_config = 0;
  std::array<uint16_t, dflash::kPortCount> ports{};
  bool operator==(const Identity&) const = default;
};

/// One board: its text fields, its data flash image of the chip's real size, what its devices
/// are set to, and the host status records it mirrors.
struct Board {
  Chip chip = Chip::kM054;
  BoardInfo info;
  std::vector<uint8_t> image;
  LoaderState loader;
  DeviceState devices;
  HostRecords host;
};

/// A fresh board with index `index` (0-based), as `kvx_sim init` makes it.
Board fresh_board(uint32_t index, Chip chip);

Identity read_identity(std::span<const uint8_t> image, Chip chip);
void write_identity(std::span<uint8_t> image, Chip chip, const Identity& identity);

/// Keeps the firmware information block of the image in step with the board's firmware
/// version, length and boot flag.
void mirror_firmware_info(Board& board);

/// Copies text into a fixed-width field, zero-padded; false when it does not fit.
template <size_t N>
[[nodiscard]] bool assign_text(std::array<uint8_t, N>& field, std::string_view text) {
  if (text.size() > N) return false;
  field.fill(0);
  for (size_t i = 0; i < text.size(); ++i) field[i] = static_cast<uint8_t>(text[i]);
  return true;
}

}  // namespace kvx::sim
