#include <gtest/gtest.h>

#include "channel/select/select_port.h"

namespace kvx {
namespace {

TEST(SelectPort, RemoteUnixSocketPath_IsRefusedOnWindows) {
  const PortSelection s = select_port("remote:C:\\kvx\\board.sock,fast");
  EXPECT_EQ(s.port, nullptr);
  EXPECT_EQ(s.error,
            "KVX_PORT: Unix sockets are not supported on this system; use HOST:PORT in "
            "'remote:C:\\kvx\\board.sock,fast'");
}

}  // namespace
}  // namespace kvx
