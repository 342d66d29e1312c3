#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "sim/board_store.h"
#include "sim/fault_plan.h"
#include "sim/mcu_commands.h"
#include "sim/session_responder.h"

namespace kvx::sim {

// The driver's side of the pass-through layouts, kept apart from the tool's own on purpose: the
// virtual board must accept what the wire carries, not what the tool believes.

/// Pass-through buffers as the controller driver takes them.
inline constexpr size_t kPassThroughSize = 255;
using PassThroughIn = std::span<const uint8_t, kPassThroughSize>;
using PassThroughOut = std::span<uint8_t, kPassThroughSize>;

/// Pass-through request layouts. Extended: byte 2 is 5, the enclosure selects the board.
/// Legacy: byte 2 is the direction, board 0 only.
namespace passthrough {
inline constexpr size_t kController = 0;
inline constexpr uint8_t kExtendedMarker = 5;
inline constexpr size_t kExtMarker = 2;
inline constexpr size_t kExtEnclosure = 4;
inline constexpr size_t kExtLength = 5;
inline constexpr size_t kExtDirection = 6;
inline constexpr size_t kExtFrame = 7;
inline constexpr size_t kLegacyLength = 1;
inline constexpr size_t kLegacyDirection = 2;
inline constexpr size_t kLegacyFrame = 3;
inline constexpr uint8_t kWrite = 0x4C;
inline constexpr uint8_t kRead = 0x4D;
static_assert(kExtFrame + kFrameSize <= kPassThroughSize);
}  // namespace passthrough

inline constexpr uint32_t kDriverVersion = 0x01021D00;
/// Longest wait of a request for a board another instance holds: a tool holds it through its
/// settle delay, a server for a connection at most 15 s.
inline constexpr uint32_t kBoardWaitMs = 30000;
// The failed count as the wire carries it, here again: the board does not include the tool's side.
inline constexpr uint32_t kCountFailed = 0xFFFFFFFFu;

/// Where a pass-through request goes, as far as a board's exchange is concerned.
enum class Direction : uint8_t {
  kNone,   // reaches no MCU: malformed, or an extended request a legacy driver drops
  kWrite,  // writes a frame to the board
  kRead,   // reads the board's answer
};
struct RequestRoute {
  Direction direction = Direction::kNone;
  uint8_t board = 0;
  // kWrite: whether a read of its answer follows. A frame that restarts the MCU (reset, run
  // LDROM, run APROM) is answered to nobody: the tool pauses for the restart, reading nothing.
  bool answer_read = false;
};

struct DriverOptions {
  std::string dir;
  SetRequest set;
  bool legacy_only = false;    // a driver that knows only the legacy layout
  Console* console = nullptr;  // where the board says what went wrong; nullptr: standard error
};

/// The controller driver of the virtual board, as one port instance sees it (one tool process,
/// or one client connection of a server). Every request to a board runs under that board's lock
/// (the exchange lock: held already within a tool's exchange, else taken for the request) and
/// reads again only what another instance changed, so several instances share one board set
/// safely.
///
/// Each board has one answer register shared by every instance, as a real MCU has: a read
/// returns the answer to the last frame anyone wrote to that board. A read with no answer waiting
/// delivers the board's last answer again, or no data (returned 0) when it has none. A tool
/// keeps other writers out between its write and its read with the board's exchange lock.
class VirtualDriver {
 public:
  explicit VirtualDriver(DriverOptions options);

  /// Driver interface version; 0 when the state cannot be used.
  uint32_t version();
  /// Number of boards; kCountFailed for another controller or unusable state.
  uint32_t enclosure_count(uint32_t controller);
  /// 0 done, -1 failed. The response is cleared first; `returned` counts the data delivered.
  int transaction(PassThroughIn request, PassThroughOut response, uint32_t* returned);

  /// False, with the reason, when the directory holds a set of another chip or board count than
  /// the options name. Touches nothing.
  [[nodiscard]] bool fits_stored_set(std::string* error) const {
    return store_.fits_stored_set(options_.set, error);
  }

  /// Which board `request` writes to or reads from, read as transaction reads it.
  RequestRoute route(PassThroughIn request) const;

  /// Holds the exchanges with `board` for this instance until unlock_exchange, waiting at most
  /// `timeout_ms` for another holder (0: one try); other instances' requests to the board wait
  /// meanwhile. A board the set does not have is not held (its exchanges fail anyway).
  [[nodiscard]] LockWait lock_exchange(uint8_t board, uint32_t timeout_ms, std::string* error);
  void unlock_exchange(uint8_t board);

  /// Where the board says what went wrong from here on.
  void speak_on(Console& console) { options_.console = &console; }
  /// Says what went wrong ("kvx_sim: " and the error), where the board speaks.
  void report(const std::string& error) const;

 private:
  /// Makes or checks the set, once per instance, under the set's lock.
  [[nodiscard]] bool prepare_once(std::string* error);
  /// Reads the fault plan again when its file changed.
  [[nodiscard]] bool refresh_plan(std::string* error);
  /// prepare_once and refresh_plan; false when the state cannot be used (told on standard error).
  [[nodiscard]] bool begin();
  int write_frame(uint8_t board, std::span<const uint8_t> bytes);
  int read_frame(uint8_t board, size_t length, PassThroughOut response, uint32_t* returned);
  int save(uint8_t board, const AnswerRegister& answers);

  DriverOptions options_;
  BoardStore store_;
  bool prepared_ = false;
  SetConfig config_;
  FaultPlan plan_;
  bool plan_kept_ = false;  // plan_ is read from the file version plan_stamp_ names
  FileStamp plan_stamp_;
  FaultCounters counters_;
  uint32_t refusals_ = 0;
  std::set<uint8_t> exchanges_held_;  // boards whose exchange this instance holds
  bool plan_held_ = false;            // plan_ was read within the exchanges held now
  // The network function's session of each board, as this instance has set it up.
  std::array<SessionResponder, kMaxBoards> sessions_{};
};

}  // namespace kvx::sim
