#include "sim/handler_util.h"
#include "sim/mcu_handlers.h"

namespace kvx::sim {

namespace {
constexpr size_t kAliasAt = 8;
constexpr size_t kSnAt = 18;
constexpr size_t kProductNameAt = 31;
constexpr size_t kProductNameRoom = 32;  // the product name, zero-padded
static_assert(kProductNameAt + kProductNameRoom <= kFrameSize);
}  // namespace

uint32_t handle_net_dev_msg(McuContext& c) {
  const Identity id = read_identity(c.board.image, c.board.chip);
  put_field<kAliasAt>(c.response, c.board.info.alias);
  put_field<kSnAt>(c.response, id.sn);
  put_field<kProductNameAt>(c.response, id.product_name);  // zeros after it up to 32 bytes
  return kStatusOk;
}

}  // namespace kvx::sim
