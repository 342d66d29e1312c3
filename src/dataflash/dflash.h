#pragma once

#include <cstdint>
#include <span>

namespace kvx {

// Operations on a data flash image held by the caller, sized for its chip variant (0 M054,
// otherwise M487). Printing goes through the console routine.

int dflash_format_version();
/// 16-bit sum of the bytes, wrapping: the image's firmware check sum and the frames' check sum.
[[nodiscard]] uint16_t byte_sum16(std::span<const uint8_t> bytes);

void dflash_print_config(const uint8_t* image, uint32_t length, const char* name, uint8_t chip);
void dflash_compare(const uint8_t* device, uint32_t size, const uint8_t* new_image, uint8_t chip);
void dflash_merge_config_page(uint8_t* new_image, const uint8_t* device, uint8_t* scratch,
                              uint8_t chip);
void dflash_keep_sn(const uint8_t* source, uint8_t* destination, uint8_t chip);
void dflash_stamp_update_time(uint8_t* image, uint8_t chip);
void dflash_verify(const uint8_t* written, const uint8_t* read_back, uint8_t chip);
void dflash_print_oem(const uint8_t* image, uint8_t chip);
void dflash_print_update_time(const uint8_t* image, uint8_t chip);
int dflash_check_sn_chars(const uint8_t* image, uint8_t chip);

}  // namespace kvx
