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

/// Whether the `length` bytes at `at` (one sequence, as utf8_sequence measures it) are a control
/// character: C0 (U+0000..U+001F), DEL, or C1 (U+0080..U+009F, written C2 80..C2 9F).
[[nodiscard]] bool is_control_sequence(std::span<const uint8_t> bytes, size_t at, size_t length);

}  // namespace kvx
