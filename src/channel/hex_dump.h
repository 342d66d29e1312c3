#pragma once

#include <cstdint>
#include <span>

namespace kvx {

/// Prints bytes as "%02x " groups, sixteen to a line, and a line break at the end (a lone line
/// break for no bytes). Every trace and dump of the tool uses it.
void hex_dump(std::span<const uint8_t> bytes);

}  // namespace kvx
