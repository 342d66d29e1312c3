#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/executor.h"

namespace kvx {

/// Longest file name the tools take: a file name field (the dump's name buffer, each name of the
/// upgrade tool's conversion form) holds 32 bytes with its terminator.
inline constexpr size_t kFileNameLimit = 31;

/// A null `label`: the board's image is read without the label, progress and completion lines
/// (failures are still said).
int32_t get_dataflash(Board& board, uint32_t index, const char* file_name, uint32_t name_length,
                      uint8_t chip, const char* label);
/// Reads `out.size()` bytes (1 to one piece's 56) of the board's data flash from offset `first` in
/// one exchange, showing nothing but a refusal's message. 0 read; -1 failed, refused or short.
int32_t read_dataflash_bytes(Board& board, uint32_t first, std::span<uint8_t> out);
int32_t update_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length);

/// The image an update writes, made in `new_image` from the new one: the board's image with the
/// new configuration page, the board's serial number and the time of the write.
void prepare_dataflash_image(std::span<uint8_t> new_image, std::span<const uint8_t> board_image,
                             std::span<uint8_t> scratch, uint8_t chip);

/// Whether the board already holds what an update with `image` would leave there, the time of
/// the write aside: read with GET DATA FLASH only, nothing printed but failures. 1 yes, 0 no, -1
/// the image could not be read.
int32_t dataflash_current(Board& board, std::span<const uint8_t> image, uint8_t chip);
int32_t set_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length,
                          const TargetDescriptor* target);
int32_t get_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (the data flash and the update targets).
std::span<const OperationRow> dataflash_operations();

}  // namespace kvx
