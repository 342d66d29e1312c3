/*
 * Looks commands up across the route tables of the MCU's current mode. The application searches
 * its six group tables in order and takes the first match; the loader searches only its own table.
 */
#include "sim/mcu_routes.h"

namespace kvx::sim {

std::span<const RouteTable> mode_routes(McuMode mode) {
  static const RouteTable application[] = {identity_routes(), provisioning_routes(),
                                           network_routes(),  update_routes(),
                                           control_routes(),  host_status_routes()};
  static const RouteTable loader[] = {loader_routes()};
  if (mode == McuMode::kLoader) return loader;
  return application;
}

const McuRoute* find_route(McuMode mode, uint8_t group, uint8_t code) {
  for (RouteTable routes : mode_routes(mode)) {
    if (const McuRoute* r = find_route(routes, group, code)) return r;
  }
  return nullptr;
}

bool board_answers(uint8_t group, uint8_t code) {
  // Both modes are searched, so a command that only the loader answers still counts.
  return find_route(McuMode::kApplication, group, code) != nullptr ||
         find_route(McuMode::kLoader, group, code) != nullptr;
}

}  // namespace kvx::sim
