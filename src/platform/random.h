#pragma once

#include <cstdint>
#include <span>

namespace kvx {

/// Fills the span from the system's cryptographically secure source. false when it failed.
[[nodiscard]] bool platform_random_bytes(std::span<uint8_t> out);

}  // namespace kvx
