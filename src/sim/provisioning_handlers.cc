/*
 * Handles provisioning writes of the serial number, alias, product name, OEM data, MAC and boot
 * flag. Identity fields live in the board image. Each of these goes through read_identity, a
 * change of one field and write_identity, and marks image_changed. Alias, MAC and boot flag live
 * in board.info and mark info_changed. provisioning_routes hands the table to the dispatcher.
 */
#include "sim/handler_util.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

// Each write stores the request's field and answers with the stored value read back.
namespace {
constexpr size_t kOemOffsetAt = 4;  // accepted, not interpreted
constexpr size_t kOemPlatformAt = 5;
constexpr size_t kOemDataAt = 6;
// Layout of the OEM write's response: the stored version at 8, the platform at 9 and the data from
// 10.
constexpr size_t kRspOemVer = 8;
constexpr size_t kRspOemPlatform = 9;
constexpr size_t kRspOemData = 10;
static_assert(kOemOffsetAt == kReqPayload);

uint32_t handle_update_sn(McuContext& c) {
  // Reads, changes one field and writes back, so the identity's other fields keep their stored
  // values.
  Identity id = read_identity(c.board.image, c.board.chip);
  get_field<kReqPayload>(c.request, id.sn);
  write_identity(c.board.image, c.board.chip, id);
  c.image_changed = true;
  // The identity is read again rather than echoing id, so the answer shows what write_identity
  // actually kept.
  put_field<kRspPayload>(c.response, read_identity(c.board.image, c.board.chip).sn);
  return kStatusOk;
}

uint32_t handle_update_alias(McuContext& c) {
  get_field<kReqPayload>(c.request, c.board.info.alias);
  c.info_changed = true;
  put_field<kRspPayload>(c.response, c.board.info.alias);
  return kStatusOk;
}

// The name arrives without its length; the frame's zero fill ends it.
uint32_t handle_update_pname(McuContext& c) {
  Identity id = read_identity(c.board.image, c.board.chip);
  get_field<kReqPayload>(c.request, id.product_name);
  write_identity(c.board.image, c.board.chip, id);
  c.image_changed = true;
  put_field<kRspPayload>(c.response, read_identity(c.board.image, c.board.chip).product_name);
  return kStatusOk;
}

uint32_t handle_update_oem(McuContext& c) {
  Identity id = read_identity(c.board.image, c.board.chip);
  // oem_ver is not taken from the request; the answer only reports the stored one.
  id.oem_platform = c.request[kOemPlatformAt];
  get_field<kOemDataAt>(c.request, id.oem_data);
  write_identity(c.board.image, c.board.chip, id);
  c.image_changed = true;
  const Identity stored = read_identity(c.board.image, c.board.chip);
  c.response[kRspOemVer] = stored.oem_ver;
  c.response[kRspOemPlatform] = stored.oem_platform;
  put_field<kRspOemData>(c.response, stored.oem_data);
  return kStatusOk;
}

uint32_t handle_update_mac(McuContext& c) {
  get_field<kReqPayload>(c.request, c.board.info.mac);
  c.info_changed = true;
  put_field<kRspPayload>(c.response, c.board.info.mac);
  return kStatusOk;
}

uint32_t handle_update_boot_flag(McuContext& c) {
  // Unlike the other writes this one answers with no payload, and it marks both info and image as
  // changed.
  c.board.info.boot_flag = c.request[kReqPayload];
  mirror_firmware_info(c.board);
  c.info_changed = true;
  c.image_changed = true;
  return kStatusOk;
}

// clang-format off
constexpr McuRoute kRoutes[] = {
    {cmd::kUpdateSn, handle_update_sn},
    {cmd::kUpdateAlias, handle_update_alias},
    {cmd::kUpdatePname, handle_update_pname},
    {cmd::kUpdateOemData, handle_update_oem},
    {cmd::kUpdateMac, handle_update_mac},
    {cmd::kUpdateBootFlag, handle_update_boot_flag},
};
// clang-format on
static_assert(routes_unique(kRoutes));

}  // namespace

RouteTable provisioning_routes() {
  return kRoutes;
}

}  // namespace kvx::sim
