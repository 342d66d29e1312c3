/*
 * Prints bytes as hex groups, sixteen per line, showing one chosen range as "**".
 */
#include "channel/hex_dump.h"

#include "platform/console.h"

namespace kvx {

void hex_dump(Console& console, std::span<const uint8_t> bytes) {
  hex_dump(console, bytes, 0, 0);
}

void hex_dump(Console& console, std::span<const uint8_t> bytes, size_t mask_from,
              size_t mask_length) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 16 == 0) console.print("\n");
    // Subtracting rather than adding keeps mask_from + mask_length from overflowing; mask_from 4
    // and length 2 mask indices 4 and 5.
    if (i >= mask_from && i - mask_from < mask_length) {
      console.print("** ");
    } else {
      console.print("%02x ", bytes[i]);
    }
  }
  console.print("\n");
}

}  // namespace kvx
