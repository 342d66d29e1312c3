/*
 * Runs the device-ID and firmware-version queries without printing anything of their own when they
 * succeed. silent_query builds the command's request frame, exchanges it over the channel and
 * checks the echo and the status before either caller reads the payload. The out-value is written
 * only when every check passes, so a failed query leaves it as the caller set it.
 */
#include "protocol/executor.h"

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// The frame the command transaction would build, exchanged without any printing of our own.
int32_t silent_query(BoardLink& link, uint32_t index, Frame& response) {
  Console& console = link.console();
  Frame request{};
  if (!build_request_frame(console, index, {}, request)) return -1;
  const CommandDescriptor& d = command_descriptor(index);
  const uint16_t default_delay = 0;
  if (drv_read_write(link, kFrameBytes, request.data(), d.response_length, response.data(),
                     &default_delay) < 0) {
    return -1;
  }
  // The response echoes the request's byte sum, so a mismatch means this answer does not belong to
  // this request; it gives -2 before the status is trusted.
  if (load_be16(response, kRspEcho) != frame_checksum(request)) return -2;
  if (load_be32(response, kRspStatus) != 0) return -3;
  return 0;
}

}  // namespace

int32_t query_device_id(BoardLink& link, uint32_t& device_id) {
  Frame response{};
  const int32_t rc = silent_query(link, kDeviceId, response);
  if (rc == 0) device_id = load_be32(response, kRspPayload);
  return rc;
}

int32_t query_firmware_version(BoardLink& link, uint32_t& version) {
  Frame response{};
  const int32_t rc = silent_query(link, kFwVersion, response);
  if (rc == 0) {
    // The version is the first three payload bytes, big-endian: payload 01 04 06 1F gives
    // 0x010406, and the fourth byte is dropped.
    version = (uint32_t{response[kRspPayload]} << 16) | (uint32_t{response[kRspPayload + 1]} << 8) |
              response[kRspPayload + 2];
  }
  return rc;
}

}  // namespace kvx
