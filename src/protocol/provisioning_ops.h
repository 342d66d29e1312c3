#pragma once

#include <cstdint>

namespace kvx {

// Writes of the board's identity and boot flag. Each runs on its own table row and prints what
// the MCU read back; 0 or -1. A read-back that differs from what was sent is noted in
// OutcomeState: the board did not keep what was asked.

int32_t set_mac_address(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_boot_flag(uint32_t handle, uint32_t index, const uint8_t* parameters,
                         uint32_t count);
int32_t update_sn(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_alias(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_product_name(uint32_t handle, uint32_t index, const uint8_t* parameters,
                            uint32_t count);
int32_t update_oem(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
