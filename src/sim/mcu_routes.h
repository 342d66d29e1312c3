#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/mcu_model.h"

// Which handler answers which command, in each mode of the MCU. Each command group's routes end
// its handler file; a frame no route of the board's mode takes is answered "not supported"
// (status 1, no payload).

namespace kvx::sim {

using RouteTable = std::span<const McuRoute>;

// The application's groups, each in its handler file.
/// identity_handlers.cc: who the board is and what it can do.
RouteTable identity_routes();
/// provisioning_handlers.cc: writes of the board's identity, answered with the value read back.
RouteTable provisioning_routes();
/// network_handlers.cc: the network function (group 0x10).
RouteTable network_routes();
/// loader_handlers.cc: modes, chunked transfers, data flash pieces and update targets.
RouteTable update_routes();
/// control_handlers.cc: the board's own devices and the test loopback.
RouteTable control_routes();
/// host_status_handlers.cc: the host's storage status records, written with group 0x00 and read
/// back with group 0x10.
RouteTable host_status_routes();
/// loader_handlers.cc: the loader's few commands, enough to identify itself, take a new
/// application and start it.
RouteTable loader_routes();

/// The tables a mode answers from: the application's groups, or the loader's one table.
std::span<const RouteTable> mode_routes(McuMode mode);

/// The route of a command in one table; nullptr when it has none.
constexpr const McuRoute* find_route(RouteTable routes, uint8_t group, uint8_t code) {
  for (const McuRoute& r : routes) {
    if (r.command.group == group && r.command.code == code) return &r;
  }
  return nullptr;
}

/// The route of a command in a mode; nullptr when it has none.
const McuRoute* find_route(McuMode mode, uint8_t group, uint8_t code);

/// True when no command has two routes in the table.
constexpr bool routes_unique(RouteTable routes) {
  for (size_t i = 0; i < routes.size(); ++i) {
    const McuCommand& c = routes[i].command;
    if (find_route(routes.first(i), c.group, c.code) != nullptr) return false;
  }
  return true;
}

/// True when the board answers the command in either mode.
bool board_answers(uint8_t group, uint8_t code);

/// Commands the board knows of and never carries out in either mode: it refuses them as it does
/// any frame it does not know.
inline constexpr McuCommand kNeverAnswered[] = {cmd::kReserved};

/// True when the board is known never to carry the command out.
constexpr bool never_answered(uint8_t group, uint8_t code) {
  for (const McuCommand& c : kNeverAnswered) {
    if (c.group == group && c.code == code) return true;
  }
  return false;
}

}  // namespace kvx::sim
