#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "dataflash/layout.h"

// A data flash image's fields as its printout shows them, decoded once: the printout and a
// document both read them.

namespace kvx::dflash {

/// The board numbers of a configuration block, shown alike in the printout and the echoes.
struct BoardNumbers {
  uint8_t pcb_version_high = 0;
  uint8_t pcb_version_low = 0;
  uint8_t revision = 0;
  uint8_t fan_count = 0;
  uint8_t fan_default_count = 0;
  uint8_t beeper_protocol = 0;
  uint8_t external_power = 0;
  uint32_t chip_id = 0;
  uint8_t sensor = 0;
  uint8_t sensor_address = 0;
  uint8_t sensor_count = 0;
};

struct ImageFields {
  const Variant* variant = &kM054;
  int64_t update_time = 0;  // seconds since 1970-01-01 00:00 UTC
  uint16_t device_id = 0;
  uint16_t vendor_id = 0;
  std::array<uint8_t, kMsgWidth> message{};
  std::array<uint8_t, kSnWidth> serial_number{};
  BoardNumbers numbers;
  uint8_t oem_version = 0;
  uint8_t oem_platform = 0;
  std::array<uint8_t, kOemDataWidth> oem_data{};
  std::array<uint8_t, kProductNameWidth> product_name{};
  uint8_t capability = 0;  // bits of kCapabilityBits
  uint16_t port_config = 0;
  std::array<uint16_t, kPortCount> port_entries{};
  uint16_t raid_mask = 0;  // bits of kRaidBits
  // The firmware information block.
  uint8_t ld_rom_boot = 0;
  bool boot_to_aprom = false;  // what the flag means for the variant
  uint8_t info_version = 0;
  uint8_t fw_version_high = 0;
  uint8_t fw_version_mid = 0;
  uint8_t fw_version_low = 0;
  uint32_t fw_length = 0;
  uint32_t fw_check_sum = 0;
};

/// An image a generator has written.
struct WrittenImage {
  std::string file;
  uint32_t length = 0;  // bytes
  ImageFields fields;
};

/// The board numbers of a configuration block laid out as `f` says.
[[nodiscard]] BoardNumbers board_numbers(std::span<const uint8_t> block, const ConfigFields& f);

/// The fields of a whole image of the chip's variant (0 M054, otherwise M487); false when the span
/// is shorter than that image.
[[nodiscard]] bool image_fields(std::span<const uint8_t> image, uint8_t chip, ImageFields* out);

/// What a generator hands back of the image it has just written to `file`.
[[nodiscard]] WrittenImage written_image(const char* file, std::span<const uint8_t> image,
                                         uint8_t chip);

}  // namespace kvx::dflash
