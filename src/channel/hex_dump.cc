#include "channel/hex_dump.h"

#include "platform/console.h"

namespace kvx {

void hex_dump(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 16 == 0) console_printf("\n");
    console_printf("%02x ", bytes[i]);
  }
  console_printf("\n");
}

}  // namespace kvx
