/*
 * Tries "localhost" on the port with a 2000 ms limit and falls back to "127.1" when the connection
 * fails.
 */
#include "support/loopback.h"

#include "platform/socket.h"

namespace kvx::testing {

std::string loopback_alias(uint16_t port) {
  StreamSocket socket;
  std::string error;
  if (connect_tcp("localhost", port, &socket, &error, 2000)) return "localhost";
  return "127.1";
}

}  // namespace kvx::testing
