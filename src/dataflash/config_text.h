#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dataflash/layout.h"

// Field access and text pieces shared by the image printers and the generators' echoes.

namespace kvx::dflash {

/// One byte of a block; 0 for a field the variant does not have.
[[nodiscard]] uint8_t field_u8(std::span<const uint8_t> block, size_t offset);

/// A fixed-width byte field, or an empty span when it does not fit the block.
[[nodiscard]] std::span<const uint8_t> field_bytes(std::span<const uint8_t> block, size_t offset,
                                                   size_t width);

/// Length of a text field up to its first zero byte, never more than its width.
[[nodiscard]] int field_text_length(std::span<const uint8_t> field);

/// Writes a fixed-width field byte by byte, zero bytes included.
void print_field_bytes(std::span<const uint8_t> block, size_t offset, size_t width);

/// Link speed texts; any code outside 1-5 gives " UNK\t".
[[nodiscard]] const char* sas_speed_text(unsigned code);
[[nodiscard]] const char* nvme_speed_text(unsigned code);

/// The PCB, fan, beeper, power, chip and sensor lines, alike in the printout and the echoes.
void print_board_numbers(std::span<const uint8_t> block, const ConfigFields& f);

enum class EchoStyle { kAdapterCfg, kJson };

/// Echo of a configuration block that a generator has just built, from the identity lines to the
/// closing lines (the caller prints the heading).
void print_generated_config(std::span<const uint8_t> block, const ConfigFields& fields,
                            EchoStyle style);

}  // namespace kvx::dflash
