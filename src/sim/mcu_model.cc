/*
 * Builds the MCU's answer to one frame: it clears the response, runs the handler that the board's
 * mode routes the group and code to, then stamps the echo and the status.
 */
#include "sim/mcu_model.h"

#include <algorithm>

#include "platform/bytes.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

void answer_frame(McuContext& c) {
  std::fill(c.response.begin(), c.response.end(), 0);
  const McuRoute* route = find_route(c.board.info.mode, c.request[kReqGroup], c.request[kReqCode]);
  const uint32_t status = route != nullptr ? route->handler(c) : kStatusNotSupported;
  // A raw answer keeps every byte the handler wrote, header included.
  if (c.raw_answer) return;
  if (status != kStatusOk) {
    // A refusal carries no payload.
    std::fill(c.response.begin() + kRspPayload, c.response.end(), 0);
  }
  (void)store_be16(c.response, kRspEcho, frame_sum(c.request));
  (void)store_be32(c.response, kRspStatus, status);
}

}  // namespace kvx::sim
