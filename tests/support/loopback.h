#pragma once

#include <cstdint>
#include <string>

namespace kvx::testing {

/// Another spelling of 127.0.0.1 that reaches the loopback listener on `port`: "localhost" where
/// the system resolves it (a minimal system may have no hosts file), else the short form "127.1".
std::string loopback_alias(uint16_t port);

}  // namespace kvx::testing
