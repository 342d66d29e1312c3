#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

// Writes of the board's identity and boot flag. Each runs on its own table row and prints what
// the MCU read back; 0 or -1. A read-back that differs from what was sent is noted in
// OutcomeState: the board did not keep what was asked.

int32_t set_mac_address(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_boot_flag(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_alias(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_product_name(Board& board, uint32_t index, const uint8_t* parameters,
                            uint32_t count);
int32_t update_oem(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (writes of the board's identity).
std::span<const OperationRow> provisioning_operations();

}  // namespace kvx
