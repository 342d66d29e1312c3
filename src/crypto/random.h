#pragma once

#include <cstdint>
#include <span>

namespace kvx {

/// Bytes from the operating system's secure random source. false when it failed.
[[nodiscard]] bool secure_random_bytes(std::span<uint8_t> out);

}  // namespace kvx
