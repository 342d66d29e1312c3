#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "dataflash/image_fields.h"
#include "dataflash/layout.h"
#include "platform/console.h"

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
void print_field_bytes(Console& console, std::span<const uint8_t> block, size_t offset,
                       size_t width);

/// The fields of one port entry.
struct PortEntry {
  unsigned type;   // kEntrySata, kEntrySas, kEntryNvme (0: none)
  unsigned speed;  // link speed code
  unsigned level;  // switch level (NVMe) or chip (SAS/SATA)
  unsigned port;
};

/// The fields of one port entry word.
[[nodiscard]] PortEntry port_entry_of(uint16_t word);

/// Port entry `index` of a configuration block.
[[nodiscard]] PortEntry port_entry(std::span<const uint8_t> block, const ConfigFields& f,
                                   size_t index);

/// Field `(word >> shift) & mask` of a port word.
[[nodiscard]] constexpr unsigned port_field(uint16_t word, unsigned shift, unsigned mask) {
  return (word >> shift) & mask;
}

enum class PortKind { kSasSata, kNvme };
enum class SpeedStyle {
  kAligned,  // " 3  Gb/s\t": the image printouts and echoes
  kCompact,  // " 3Gb/s\t": the board's own port report
};

/// Link speed of a speed code ("6Gb/s"); nullptr for a code outside 1-5.
[[nodiscard]] const char* link_speed(PortKind kind, unsigned code);
/// The same speed in Gb/s; none for a code outside 1-5.
[[nodiscard]] std::optional<double> link_speed_gbps(PortKind kind, unsigned code);

/// Link speed text of a port entry's speed code; any code outside 1-5 gives " UNK\t".
[[nodiscard]] std::string link_speed_text(PortKind kind, unsigned code, SpeedStyle style);

/// Switch level and chip texts of a port entry, numbered from 1 (" L1 Switch\t", " 1st chip\t");
/// any other value gives " UNK Switch\t" / " UNK chip\t".
[[nodiscard]] const char* switch_level_text(unsigned level);
[[nodiscard]] const char* chip_text(unsigned chip);

/// Prints " NAME" for an OEM platform code, " UnKnown" for 0 and nothing for a code that names
/// no platform.
void print_oem_platform(Console& console, uint8_t code);

/// The PCB, fan, beeper, power, chip and sensor lines, alike in the printout and the echoes.
void print_board_numbers(Console& console, std::span<const uint8_t> block, const ConfigFields& f);
void print_board_numbers(Console& console, const BoardNumbers& n);

enum class EchoStyle { kAdapterCfg, kJson };

/// Echo of a configuration block that a generator has just built, from the identity lines to the
/// closing lines (the caller prints the heading).
void print_generated_config(Console& console, std::span<const uint8_t> block,
                            const ConfigFields& fields, EchoStyle style);

}  // namespace kvx::dflash
