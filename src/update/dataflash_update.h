#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/executor.h"

namespace kvx {

/// Longest file name the tools take: a file name field (the dump's name buffer, each name of the
/// upgrade tool's conversion form) holds 32 bytes with its terminator.
inline constexpr size_t kFileNameLimit = 31;

int32_t get_dataflash(Board& board, uint32_t index, const char* file_name, uint32_t name_length,
                      uint8_t chip, const char* label);
/// Reads `out.size()` bytes (1 to one piece's 56) of the board's data flash from offset `first` in
/// one exchange, showing nothing but a refusal's message. 0 read; -1 failed, refused or short.
int32_t read_dataflash_bytes(Board& board, uint32_t first, std::span<uint8_t> out);
int32_t update_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length);
int32_t set_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length,
                          const TargetDescriptor* target);
int32_t get_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
