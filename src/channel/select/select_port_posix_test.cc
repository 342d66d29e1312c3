/*
 * On builds without a controller driver, an unset KVX_PORT yields a port and no error, but the
 * port is unreachable.
 */
#include <gtest/gtest.h>

#include "channel/select/select_port.h"

namespace kvx {
namespace {

TEST(SelectPort, Unset_IsUnreachable) {
  Console console;
  PortSelection s = select_port(console, nullptr);
  ASSERT_NE(s.port, nullptr);
  EXPECT_EQ(s.error, "");
  EXPECT_NE(dynamic_cast<UnreachablePort*>(s.port.get()), nullptr);
  EXPECT_EQ(s.port->version(), 0u);
}

}  // namespace
}  // namespace kvx
