#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/board.h"
#include "sim/mcu_commands.h"

namespace kvx::sim {

// The network function's side of the secure session (RAKP), computed on its own over libcrypto.

inline constexpr uint8_t kSessionMagic0 = 0xBE;
inline constexpr uint8_t kSessionMagic1 = 0xBF;
/// Fault plan rules select session messages with this group and their payload type as code.
inline constexpr uint8_t kSessionGroup = 0xBE;
inline constexpr size_t kSessionTypeAt = 5;
inline constexpr size_t kSessionStatusAt = 17;  // status byte of every response

/// Whether a written message is a session message rather than a command frame.
bool is_session_message(std::span<const uint8_t> bytes);

/// One board's session: what it agreed and derived.
struct SessionResponder {
  bool open = false;
  uint32_t sid_c = 0;
  uint32_t sid_m = 0;
  uint8_t auth_alg = 0;
  uint8_t crypt_alg = 0;
  uint8_t role = 0;
  uint8_t name_length = 0;
  std::array<uint8_t, 16> name{};
  std::array<uint8_t, 16> rm{}, rc{}, guid{};
  std::array<uint8_t, 32> sik{};
  size_t sik_length = 0;
  std::array<uint8_t, 32> k2{};
  std::array<uint8_t, 16> iv{};
  bool established = false;
};

/// What the fault plan makes the responder do wrong, or otherwise.
struct SessionFaults {
  bool bad_code = false;  // a wrong RAKP2 code or RAKP4 integrity value; a data answer in the clear
  bool own_data = false;  // a data message answered with the board's own instead of its echo
};

/// Answers one session message; returns the answer's length (0: no answer, as for an abort).
size_t answer_session(SessionResponder& s, const BoardInfo& info, std::span<const uint8_t> request,
                      SessionFaults faults, Message& answer);

}  // namespace kvx::sim
