#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"

namespace kvx {

/// Prints bytes as "%02x " groups, sixteen to a line, and a line break at the end (a lone line
/// break for no bytes). Every trace and dump of the tool uses it.
void hex_dump(Console& console, std::span<const uint8_t> bytes);

/// The same layout with bytes [mask_from, mask_from + mask_length) shown as "** ": secrets keep
/// their length in a dump and nothing else.
void hex_dump(Console& console, std::span<const uint8_t> bytes, size_t mask_from,
              size_t mask_length);

}  // namespace kvx
