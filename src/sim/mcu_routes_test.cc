#include "sim/mcu_routes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kvx::sim {
namespace {

constexpr McuMode kModes[] = {McuMode::kApplication, McuMode::kLoader};

const char* mode_name(McuMode mode) {
  return mode == McuMode::kLoader ? "loader" : "application";
}

// Each table is checked on its own when it is compiled; a second route in another group's table
// would be shadowed by the first, whichever table comes first in the mode.
TEST(McuRoutes, EveryRouteIsTheOneItsModeFinds) {
  for (McuMode mode : kModes) {
    for (RouteTable routes : mode_routes(mode)) {
      for (const McuRoute& r : routes) {
        const McuRoute* found = find_route(mode, r.command.group, r.command.code);
        EXPECT_EQ(found, &r) << r.command.name << ": another route comes first in "
                             << mode_name(mode) << " mode";
      }
    }
  }
}

TEST(McuRoutes, NeverAnsweredCommandsHaveNoRoute) {
  for (const McuCommand& c : kNeverAnswered) {
    EXPECT_FALSE(board_answers(c.group, c.code)) << c.name;
  }
}

// A command routed in both modes is the same command in each.
TEST(McuRoutes, ACommandInBothModesHasOneName) {
  for (RouteTable routes : mode_routes(McuMode::kLoader)) {
    for (const McuRoute& r : routes) {
      const McuRoute* app = find_route(McuMode::kApplication, r.command.group, r.command.code);
      if (app == nullptr) continue;
      EXPECT_EQ(std::string_view(app->command.name), std::string_view(r.command.name));
    }
  }
}

}  // namespace
}  // namespace kvx::sim
