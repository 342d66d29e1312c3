/*
 * Windows-only checks of select_port. An unset value gives the controller driver port. Timing
 * options given with no sim: or remote: head are refused with the reason the driver keeps its own
 * pauses and exchange lock. A remote path is refused because the system has no Unix sockets.
 */
#include <gtest/gtest.h>

#include "channel/select/select_port.h"
#include "channel/windows/windows_driver_port.h"

namespace kvx {
namespace {

TEST(SelectPort, Unset_IsTheControllerDriver) {
  Console console;
  PortSelection s = select_port(console, nullptr);
  ASSERT_NE(s.port, nullptr);
  EXPECT_EQ(s.error, "");
  EXPECT_NE(dynamic_cast<WindowsDriverPort*>(s.port.get()), nullptr);
}

TEST(SelectPort, TimingOptionsForTheDriver_Refused) {
  Console console;
  const std::string why =
      " is refused for the controller driver: its pauses and its exchange lock keep a real MCU "
      "in step (unset KVX_PORT to use the driver)";
  struct Case {
    const char* value;
    const char* option;
  };
  // Only the first comma-separated part is tested, so "fast,pause=0" names 'fast'. The check runs
  // before the head is matched, so none of these reaches the unknown-port error.
  const Case cases[] = {
      {"fast", "'fast'"},
      {"fast,pause=0", "'fast'"},
      {"pause=0", "'pause=0'"},
      {"no-exchange-lock", "'no-exchange-lock'"},
  };
  for (const Case& c : cases) {
    PortSelection s = select_port(console, c.value);
    EXPECT_EQ(s.port, nullptr) << c.value;
    EXPECT_EQ(s.error, std::string("KVX_PORT: ") + c.option + why) << c.value;
  }
}

TEST(SelectPort, RemoteUnixSocketPath_IsRefusedOnWindows) {
  Console console;
  // The part before ",fast" does not end in ":<digits>", so it is taken as a Unix socket path and
  // refused at once.
  const PortSelection s = select_port(console, "remote:C:\\kvx\\board.sock,fast");
  EXPECT_EQ(s.port, nullptr);
  EXPECT_EQ(s.error,
            "KVX_PORT: Unix sockets are not supported on this system; use HOST:PORT in "
            "'remote:C:\\kvx\\board.sock,fast'");
}

}  // namespace
}  // namespace kvx
