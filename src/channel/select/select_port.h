#pragma once

#include <memory>
#include <string>

#include "channel/driver_port.h"
#include "platform/console.h"

namespace kvx {

/// The port chosen from KVX_PORT, or why the value was refused.
struct PortSelection {
  std::unique_ptr<DriverPort> port;  // nullptr when refused
  std::string error;                 // names the setting, e.g. "KVX_PORT: unknown option ..."
};

/// Chooses the driver port from a KVX_PORT value (a port says on `console` why it failed):
///   unset (nullptr)                                    the controller driver on Windows; not
///                                                      reachable elsewhere
///   sim:DIR[,boards=N][,chip=m054|m487][,legacy][,fast]  in-process virtual board
///   remote:PATH[,fast][,timeout=S]                     a peer on a Unix socket
///   remote:HOST:PORT[,fast][,timeout=S]                a peer over TCP
/// A remote value is a PATH unless it ends in ":<digits>". Options may come in any order, each
/// at most once; anything else is refused. Nothing is touched until the port is first used.
/// timeout=S bounds every wait on the peer (10 s by default). For tests, both take pause=MS
/// (every pause of the tool takes MS milliseconds) and no-exchange-lock (the tool does not hold
/// a board from a frame's write to the read of its answer, to show what that prevents). On
/// Windows these options given without a port are refused: the driver takes none.
[[nodiscard]] PortSelection select_port(Console& console, const char* value);

/// select_port on the process's KVX_PORT setting.
[[nodiscard]] PortSelection select_port_from_setting(Console& console);

}  // namespace kvx
