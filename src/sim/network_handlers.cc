/*
 * Serves the network command group: a device summary, a login checked against the SHA-256 digest
 * of the stored password, and changes of the user name and password. Each handler reads fixed
 * offsets of c.request, writes c.response and returns a status. The changes edit c.board.info and
 * set info_changed. network_routes hands the route table to the dispatcher.
 */
#include <algorithm>

#include "sim/handler_util.h"
#include "sim/mcu_routes.h"
#include "sim/net_crypto.h"

namespace kvx::sim {

namespace {
constexpr size_t kAliasAt = 8;
constexpr size_t kSnAt = 18;
constexpr size_t kProductNameAt = 31;
constexpr size_t kProductNameRoom = 32;  // the product name, zero-padded
static_assert(kProductNameAt + kProductNameRoom <= kFrameSize);

// Network user requests: the name first, then what the command carries.
constexpr size_t kUserAt = kReqPayload;
constexpr size_t kSecondAt = kUserAt + kNetNameWidth;  // digest, new name or password block
constexpr size_t kKeyAt = kSecondAt + kNetNameWidth;   // the password block's key
constexpr size_t kDigestWidth = 32;
// Keeps every fixed-offset read of the user, the second field and the key inside the frame.
static_assert(kSecondAt + kDigestWidth <= kFrameSize && kKeyAt + kNetNameWidth <= kFrameSize);

constexpr uint32_t kStatusDenied = 2;

// Compares all of net_user's bytes with the request, so the bytes after the name must match too.
bool names_user(const McuContext& c) {
  return std::equal(c.board.info.net_user.begin(), c.board.info.net_user.end(),
                    c.request.begin() + kUserAt);
}

// The password runs to the first zero byte, or fills net_key when it has none; "abc" followed by
// zeros gives 3 bytes.
std::span<const uint8_t> password_of(const BoardInfo& info) {
  const auto end = std::find(info.net_key.begin(), info.net_key.end(), uint8_t{0});
  return {info.net_key.data(), static_cast<size_t>(end - info.net_key.begin())};
}

uint32_t handle_net_dev_msg(McuContext& c) {
  const Identity id = read_identity(c.board.image, c.board.chip);
  put_field<kAliasAt>(c.response, c.board.info.alias);
  put_field<kSnAt>(c.response, id.sn);
  put_field<kProductNameAt>(c.response, id.product_name);  // zeros after it up to 32 bytes
  return kStatusOk;
}

uint32_t handle_net_login(McuContext& c) {
  const auto digest = net_sha256(password_of(c.board.info));
  const bool match =
      names_user(c) && std::equal(digest.begin(), digest.end(), c.request.begin() + kSecondAt);
  return match ? kStatusOk : kStatusDenied;
}

uint32_t handle_net_user_change(McuContext& c) {
  // The current name must be given before the second field replaces it.
  if (!names_user(c)) return kStatusDenied;
  get_field<kSecondAt>(c.request, c.board.info.net_user);
  c.info_changed = true;
  return kStatusOk;
}

uint32_t handle_net_pwd_change(McuContext& c) {
  if (!names_user(c)) return kStatusDenied;
  std::array<uint8_t, kNetNameWidth> block{};
  std::array<uint8_t, 16> key{};
  get_field<kSecondAt>(c.request, block);
  get_field<kKeyAt>(c.request, key);
  // The first and last 8 bytes are restored one at a time with the same key, and neither depends
  // on the other.
  net_tea_restore(std::span(block).first<8>(), key);
  net_tea_restore(std::span(block).last<8>(), key);
  c.board.info.net_key = block;
  c.info_changed = true;
  return kStatusOk;
}

// clang-format off
constexpr McuRoute kRoutes[] = {
    {cmd::kNetDevMsg, handle_net_dev_msg},
    {{kGroupNet, 0x00, "NET USER LOGIN"}, handle_net_login},
    {{kGroupNet, 0x01, "NET USER CHANGE"}, handle_net_user_change},
    {{kGroupNet, 0x02, "NET PWD CHANGE"}, handle_net_pwd_change},
};
// clang-format on
static_assert(routes_unique(kRoutes));

}  // namespace

RouteTable network_routes() {
  return kRoutes;
}

}  // namespace kvx::sim
