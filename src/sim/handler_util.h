#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/mcu_commands.h"

namespace kvx::sim {

/// Copies a fixed field into a frame; a field that would not fit is a programming error caught
/// at compile time.
template <size_t Offset, size_t N>
void put_field(FrameOut frame, const std::array<uint8_t, N>& field) {
  static_assert(Offset + N <= kFrameSize);
  for (size_t i = 0; i < N; ++i) frame[Offset + i] = field[i];
}

template <size_t Offset, size_t N>
void get_field(FrameIn frame, std::array<uint8_t, N>& field) {
  static_assert(Offset + N <= kFrameSize);
  for (size_t i = 0; i < N; ++i) field[i] = frame[Offset + i];
}

}  // namespace kvx::sim
