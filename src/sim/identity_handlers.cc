/*
 * Answers the board's identity queries by filling fixed response offsets. Some handlers read the
 * board's BoardInfo, and others read the Identity that read_identity decodes from the board's
 * image for its chip. None reads the request or changes board state; each returns kStatusOk.
 * identity_routes exposes the table that maps each command to its handler.
 */
#include "platform/bytes.h"
#include "sim/handler_util.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

// Response payload offsets of the identity commands.
namespace {
// Several commands share the response bytes from offset 8, so the same offset appears under
// different names per command.
constexpr size_t kFwMajor = 8;
constexpr size_t kFwDigitsAt = 9;
constexpr size_t kFwFormat = 15;
constexpr size_t kDeviceIdAt = 8;
constexpr size_t kPcbHi = 12;
constexpr size_t kPcbLo = 13;
constexpr size_t kRevision = 14;
constexpr size_t kCapabilityAt = 8;
constexpr size_t kRaidMaskAt = 10;
constexpr size_t kFwLengthAt = 12;
constexpr size_t kBootFlagAt = 16;
constexpr size_t kOemVer = 8;
constexpr size_t kOemPlatform = 9;
constexpr size_t kOemDataAt = 10;
constexpr size_t kPortConfigAt = 8;
constexpr size_t kPortEntriesAt = 10;
// The port configuration takes bytes 8 and 9. Each port then takes two bytes from offset 10, and
// the assertion keeps all kPortCount entries inside the frame.
static_assert(kPortEntriesAt + 2 * dflash::kPortCount <= kFrameSize);

uint32_t handle_fw_version(McuContext& c) {
  const BoardInfo& info = c.board.info;
  c.response[kFwMajor] = info.fw_major;
  put_field<kFwDigitsAt>(c.response, info.fw_digits);
  c.response[kFwFormat] = info.fw_format;
  return kStatusOk;
}

uint32_t handle_device_id(McuContext& c) {
  const BoardInfo& info = c.board.info;
  (void)store_be32(c.response, kDeviceIdAt, info.device_id);
  c.response[kPcbHi] = info.pcb_hi;
  c.response[kPcbLo] = info.pcb_lo;
  c.response[kRevision] = info.revision;
  return kStatusOk;
}

uint32_t handle_capability(McuContext& c) {
  // The identity is decoded from the image on each call, so a rewritten image shows up in the next
  // answer.
  const Identity id = read_identity(c.board.image, c.board.chip);
  c.response[kCapabilityAt] = id.capability;
  (void)store_be16(c.response, kRaidMaskAt, id.raid_mask);
  return kStatusOk;
}

uint32_t handle_get_fw_info(McuContext& c) {
  (void)store_be32(c.response, kFwLengthAt, c.board.info.fw_length);
  c.response[kBootFlagAt] = c.board.info.boot_flag;
  return kStatusOk;
}

uint32_t handle_get_sn(McuContext& c) {
  put_field<kRspPayload>(c.response, read_identity(c.board.image, c.board.chip).sn);
  return kStatusOk;
}

uint32_t handle_get_mac(McuContext& c) {
  put_field<kRspPayload>(c.response, c.board.info.mac);
  return kStatusOk;
}

uint32_t handle_get_ipaddr(McuContext& c) {
  put_field<kRspPayload>(c.response, c.board.info.ip);
  return kStatusOk;
}

uint32_t handle_get_message(McuContext& c) {
  put_field<kRspPayload>(c.response, c.board.info.message);
  return kStatusOk;
}

// The request's OEM offset byte is accepted and not interpreted: the whole record is answered.
uint32_t handle_get_oem(McuContext& c) {
  const Identity id = read_identity(c.board.image, c.board.chip);
  c.response[kOemVer] = id.oem_ver;
  c.response[kOemPlatform] = id.oem_platform;
  put_field<kOemDataAt>(c.response, id.oem_data);
  return kStatusOk;
}

uint32_t handle_get_port_info(McuContext& c) {
  const Identity id = read_identity(c.board.image, c.board.chip);
  (void)store_be16(c.response, kPortConfigAt, id.port_config);
  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    (void)store_be16(c.response, kPortEntriesAt + 2 * i, id.ports[i]);
  }
  return kStatusOk;
}

uint32_t handle_get_pname(McuContext& c) {
  put_field<kRspPayload>(c.response, read_identity(c.board.image, c.board.chip).product_name);
  return kStatusOk;
}

// clang-format off
constexpr McuRoute kRoutes[] = {
    {cmd::kFwVersion, handle_fw_version},
    {cmd::kDeviceId, handle_device_id},
    {cmd::kCapability, handle_capability},
    {cmd::kGetFwInfo, handle_get_fw_info},
    {cmd::kGetSn, handle_get_sn},
    {cmd::kGetMac, handle_get_mac},
    {cmd::kGetIpAddr, handle_get_ipaddr},
    {cmd::kGetMessage, handle_get_message},
    {cmd::kGetOemData, handle_get_oem},
    {cmd::kGetPortInfo, handle_get_port_info},
    {cmd::kGetPname, handle_get_pname},
};
// clang-format on
static_assert(routes_unique(kRoutes));

}  // namespace

RouteTable identity_routes() {
  return kRoutes;
}

}  // namespace kvx::sim
