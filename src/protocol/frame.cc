#include "protocol/frame.h"

#include "dataflash/dflash.h"

namespace kvx {

uint16_t frame_checksum(std::span<const uint8_t> bytes) {
  return byte_sum16(bytes);
}

}  // namespace kvx
