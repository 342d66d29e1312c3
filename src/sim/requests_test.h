/*
 * Builds command frames and wraps them in pass-through buffers, in the extended or the legacy
 * layout, for tests of the virtual board. exchange sends one frame as a write and then reads the
 * answer, both under the board's exchange lock. head and zero_from check the answer buffer.
 */
#pragma once

// Pass-through requests and frames for the virtual board's tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sim/mcu_commands.h"
#include "sim/virtual_driver.h"
#include "support/bytes.h"

namespace kvx::sim::testing {

using kvx::testing::Bytes;
using kvx::testing::cat;
using kvx::testing::text;
using kvx::testing::unhex;

using Buffer = std::array<uint8_t, kPassThroughSize>;

// Puts the group at byte 0, the code at 1 and the payload from kReqPayload; every byte not given
// stays zero.
inline Frame command(const McuCommand& c, std::initializer_list<uint8_t> payload = {}) {
  Frame f{};
  f[0] = c.group;
  f[1] = c.code;
  size_t i = kReqPayload;
  for (uint8_t b : payload) f[i++] = b;
  return f;
}

inline Frame command_text(const McuCommand& c, std::string_view text) {
  Frame f = command(c);
  for (size_t i = 0; i < text.size(); ++i) f[kReqPayload + i] = static_cast<uint8_t>(text[i]);
  return f;
}

// Sets byte 2 to 5, the enclosure at 4, the length at 5 and the direction at 6, with the frame
// from 7; a null frame leaves that area zero, as for a read.
inline Buffer extended(uint8_t enclosure, uint8_t direction, const Frame* frame,
                       uint8_t length = kFrameSize) {
  Buffer b{};
  b[2] = 5;
  b[4] = enclosure;
  b[5] = length;
  b[6] = direction;
  if (frame != nullptr) std::copy(frame->begin(), frame->end(), b.begin() + 7);
  return b;
}

// The legacy layout has no enclosure byte: the length is at 1, the direction at 2 and the frame
// from 3.
inline Buffer legacy(uint8_t direction, const Frame* frame, uint8_t length = kFrameSize) {
  Buffer b{};
  b[1] = length;
  b[2] = direction;
  if (frame != nullptr) std::copy(frame->begin(), frame->end(), b.begin() + 3);
  return b;
}

// Each field starts at 99, so a test sees any field the driver never set.
struct Exchange {
  int write_rc = 99;
  int read_rc = 99;
  uint32_t returned = 99;
  Buffer response{};
};

/// One frame exchange in the extended layout: write, then read the answer.
inline Exchange exchange(VirtualDriver& driver, uint8_t board, const Frame& frame) {
  Exchange e;
  Buffer out;
  // The 0xEE fill tells bytes the driver left alone apart from zeros it wrote.
  out.fill(0xEE);
  uint32_t returned = 99;
  // Held as the tool holds it, so threads sharing a board get their own answers.
  std::string error;
  // If the lock is not held, the exchange still runs, only without the unlock.
  const bool held = driver.lock_exchange(board, 60000, &error) == LockWait::kHeld;
  e.write_rc = driver.transaction(extended(board, 0x4C, &frame), out, &returned);
  e.response.fill(0xEE);
  e.read_rc = driver.transaction(extended(board, 0x4D, nullptr), e.response, &e.returned);
  if (held) driver.unlock_exchange(board);
  return e;
}

/// The first `n` bytes of a buffer.
inline std::vector<uint8_t> head(const Buffer& b, size_t n) {
  return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(n));
}

// Also true when from is at or past the end.
inline bool zero_from(const Buffer& b, size_t from) {
  for (size_t i = from; i < b.size(); ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace kvx::sim::testing
