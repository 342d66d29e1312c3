/*
 * Writes request frame headers and gives frames the data flash's byte sum as their checksum.
 */
#include "protocol/frame.h"

#include "dataflash/dflash.h"
#include "platform/bytes.h"

namespace kvx {

void put_request_header(std::span<uint8_t, kReqPayload> header, uint8_t group, uint8_t code,
                        uint16_t param) {
  header[kReqGroup] = group;
  header[kReqCode] = code;
  // store_le16 writes the low byte and then the next one, so the high byte's offset must directly
  // follow the low byte's.
  static_assert(kReqParamHigh == kReqParamLow + 1);
  (void)store_le16(header, kReqParamLow, param);
}

uint16_t frame_checksum(std::span<const uint8_t> bytes) {
  return byte_sum16(bytes);
}

}  // namespace kvx
