#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/executor.h"

namespace kvx {

/// Longest file name the tools take: a file name field (the dump's name buffer, each name of the
/// upgrade tool's conversion form) holds 32 bytes with its terminator.
inline constexpr size_t kFileNameLimit = 31;

int32_t get_dataflash(Board& board, uint32_t index, const char* file_name, uint32_t name_length,
                      uint8_t chip, const char* label);
int32_t update_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length);
int32_t set_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length,
                          const TargetDescriptor* target);
int32_t get_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
