#pragma once

#include <cstdint>
#include <span>

#include "dataflash/image_fields.h"
#include "platform/console.h"

namespace kvx {

// Operations on data flash images held by the caller. Each image span must hold at least the
// chip variant's image (0 M054, otherwise M487); an operation given a shorter span does nothing
// (and the check reports 1). Printing goes through the console routine.

int dflash_format_version();

/// 16-bit sum of the bytes, wrapping: the image's firmware check sum and the frames' check sum.
[[nodiscard]] uint16_t byte_sum16(std::span<const uint8_t> bytes);

/// The firmware information block's fields that come from the APROM image: the vendor tag, the
/// image's length and its byte sum. `fw_info` is the block.
void dflash_fill_fw_image(std::span<uint8_t> fw_info, std::span<const uint8_t> aprom);
/// The block's three version bytes from a version written HHMMLL.
void dflash_set_fw_version(std::span<uint8_t> fw_info, uint32_t version);

void dflash_print_config(Console& console, std::span<const uint8_t> image, const char* name,
                         uint8_t chip);
/// The printout of an image's decoded fields under the name it was read from.
void dflash_print_config(Console& console, const dflash::ImageFields& image, const char* name);
void dflash_compare(Console& console, std::span<const uint8_t> device,
                    std::span<const uint8_t> new_image, uint8_t chip);
/// The device image with the configuration page of the new one; `scratch` is working room of an
/// image's size.
void dflash_merge_config_page(std::span<uint8_t> new_image, std::span<const uint8_t> device,
                              std::span<uint8_t> scratch, uint8_t chip);
void dflash_keep_sn(std::span<const uint8_t> source, std::span<uint8_t> destination, uint8_t chip);
void dflash_stamp_update_time(std::span<uint8_t> image, uint8_t chip);
void dflash_verify(Console& console, std::span<const uint8_t> written,
                   std::span<const uint8_t> read_back, uint8_t chip);
void dflash_print_oem(Console& console, std::span<const uint8_t> image, uint8_t chip);
void dflash_print_update_time(Console& console, std::span<const uint8_t> image, uint8_t chip);
int dflash_check_sn_chars(Console& console, std::span<const uint8_t> image, uint8_t chip);

}  // namespace kvx
