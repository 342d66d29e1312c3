#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "sim/board.h"
#include "sim/mcu_commands.h"

namespace kvx::sim {

/// Stored shape of a board set.
struct SetConfig {
  Chip chip = Chip::kM054;
  uint32_t boards = 1;
};

/// What a user asked of a board set; unset parts take what is stored (a new set gets one m054
/// board), given ones must match it.
struct SetRequest {
  uint32_t boards = 0;  // 0: whatever the set holds
  bool chip_given = false;
  Chip chip = Chip::kM054;
};

/// One answer of an MCU as its driver delivers it.
struct Answer {
  bool present = false;
  bool silent = false;     // the MCU did not answer: a read delivers no data
  bool fail_read = false;  // the driver fails the read that would deliver it
  uint8_t length = kFrameSize;
  Message frame{};  // a command frame, or a session message up to a whole buffer
};

/// A board's answer register, shared by everyone talking to the board as a real MCU's is: the
/// answer to the last frame written to it, until a read takes it, and the last answer delivered
/// (a read with none waiting gets that again).
struct AnswerRegister {
  Answer waiting;
  Answer last;
};

/// The state directory of one virtual controller:
///   DIR/lock            lock file of the set as a whole, held to make the set or check it
///   DIR/board_set.txt   chip and board count
///   DIR/boardN/exchange.lock   the board's lock: held for every driver request to the board, and
///                       by a tool from a frame's write to the read of its answer (so a tool's
///                       exchange is one hold). Its bytes hold the board's generation (bumped
///                       before any of the board's files is written) and its answer register
///                       (lost when the file is removed, as an MCU's on power-off)
///   DIR/boardN/board.txt       the board's text fields
///   DIR/boardN/dataflash.bin   its data flash image, real size
///   DIR/boardN/loader.bin      its transfer state (none: a good application, nothing under way)
///   DIR/boardN/devices.txt     its device settings (defaults when missing)
///   DIR/boardN/host_status.txt the host status records it mirrors (none when missing)
///   DIR/faults          optional fault plan
/// A board's files are written only under its lock and read under it by every request, so
/// processes sharing the directory see each other's updates and never lose one. A store keeps each
/// board it loaded, and loads it again only when its generation shows that another writer changed
/// it.
class BoardStore {
 public:
  explicit BoardStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  /// Creates the directory when missing (once per store) and takes the set's lock.
  [[nodiscard]] bool lock(std::string* error);
  void unlock() { lock_.unlock(); }

  /// Under the set's lock: creates the set as asked; refuses a chip or a board count other than
  /// the stored ones. Only an empty directory gets a new set: one whose set file is missing but
  /// holds boards is an error naming the missing file.
  [[nodiscard]] bool prepare(const SetRequest& request, std::string* error);
  /// False, with the same error as prepare, when DIR holds a set with another chip or board
  /// count than `request` names. Needs no lock and touches nothing: the set file is replaced in
  /// one step. A set that cannot be read passes; its first use reports it.
  [[nodiscard]] bool fits_stored_set(const SetRequest& request, std::string* error) const;
  [[nodiscard]] bool load_config(SetConfig* config, std::string* error) const;

  /// Takes board `index`'s lock, waiting as long as it takes or at most `timeout_ms`; every call
  /// below that names a board expects it held.
  [[nodiscard]] bool lock_board(uint32_t index, std::string* error);
  [[nodiscard]] LockWait lock_board_within(uint32_t index, uint32_t timeout_ms, std::string* error);
  bool board_held(uint32_t index) const;
  void unlock_board(uint32_t index);

  /// The board as stored, read afresh.
  [[nodiscard]] bool load_board(uint32_t index, Chip chip, Board* board, std::string* error) const;
  /// The store's own copy of the board, loaded again when another writer changed it. Changed
  /// through the pointer, it is written back by save_board and save_board_state; until then
  /// the store holds it as changed by nobody else.
  [[nodiscard]] Board* cached_board(uint32_t index, Chip chip, std::string* error);
  /// Writes what changed of `board` (the cached copy, or one of the caller's own).
  [[nodiscard]] bool save_board(uint32_t index, const Board& board, bool info_changed,
                                bool image_changed, std::string* error,
                                bool loader_changed = false);
  /// Writes the board's device settings and host status records, each when changed.
  [[nodiscard]] bool save_board_state(uint32_t index, const Board& board, bool devices_changed,
                                      bool host_changed, std::string* error);
  [[nodiscard]] bool load_answers(uint32_t index, AnswerRegister* answers, std::string* error);
  [[nodiscard]] bool save_answers(uint32_t index, const AnswerRegister& answers,
                                  std::string* error);
  /// The fault plan's text; kMissing when there is none.
  [[nodiscard]] FileRead read_faults(std::string* text, std::string* error) const;

 private:
  // One board as this store knows it.
  struct Slot {
    FileLock lock;
    // Known under the current hold of the lock: nobody else changes them meanwhile.
    bool seen = false;  // `generation` was read
    uint64_t generation = 0;
    bool bumped = false;  // the hold bumped it already
    bool answers_known = false;
    AnswerRegister answers;
    bool cached = false;  // `board` is the board as of `cached_generation`
    uint64_t cached_generation = 0;
    Board board;
    // What loader.bin holds, as of the cached board.
    bool loader_stored = false;
    LoaderHeader loader_header{};
    size_t loader_received = 0;
  };

  [[nodiscard]] bool read_record(uint32_t index, uint64_t* generation, AnswerRegister* answers,
                                 std::string* error);
  [[nodiscard]] bool save_config(const SetConfig& config, std::string* error) const;
  [[nodiscard]] bool request_fits(const SetRequest& request, const SetConfig& config,
                                  std::string* error) const;
  std::string board_dir(uint32_t index) const;
  Slot& slot(uint32_t index);
  [[nodiscard]] bool open_board_lock(Slot& s, uint32_t index, std::string* error);
  /// Marks the board changed for every other store before any of its files is written.
  [[nodiscard]] bool bump_generation(uint32_t index, const Board& board, std::string* error);
  [[nodiscard]] bool save_loader(uint32_t index, const Board& board, std::string* error);

  std::string dir_;
  FileLock lock_;
  bool made_ = false;               // the directory exists
  std::map<uint32_t, Slot> slots_;  // boards this store has locked
};

/// Reads the set file's text.
[[nodiscard]] bool parse_set_config(std::string_view text, SetConfig* config, std::string* error);

}  // namespace kvx::sim
