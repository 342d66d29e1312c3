#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvx {

/// Length of the well-formed UTF-8 sequence at `at` (1 for an ASCII byte), or 0 when the bytes
/// there are not one (no overlong forms, surrogates or code points past U+10FFFF).
[[nodiscard]] size_t utf8_sequence(std::span<const uint8_t> bytes, size_t at);

/// Whether every byte of `bytes` belongs to a well-formed UTF-8 sequence.
[[nodiscard]] bool is_utf8(std::span<const uint8_t> bytes);

}  // namespace kvx
