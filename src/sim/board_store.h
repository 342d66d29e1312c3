#pragma once

#include <cstdint>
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
///   DIR/lock            lock file, held for every driver request; its bytes hold each board's
///                       answer register (lost when it is removed, as an MCU's on power-off)
///   DIR/board_set.txt   chip and board count
///   DIR/boardN/board.txt       the board's text fields
///   DIR/boardN/dataflash.bin   its data flash image, real size
///   DIR/boardN/loader.bin      its transfer state (none: a good application, nothing under way)
///   DIR/boardN/exchange.lock   held by a tool from a frame's write to the read of its answer
///   DIR/boardN/devices.txt     its device settings (defaults when missing)
///   DIR/boardN/host_status.txt the host status records it mirrors (none when missing)
///   DIR/faults          optional fault plan
/// Every call but lock() expects the lock to be held, so processes sharing the directory see
/// each other's updates and never lose one.
class BoardStore {
 public:
  explicit BoardStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  /// Creates the directory when missing (once per store) and takes its lock.
  [[nodiscard]] bool lock(std::string* error);
  void unlock() { lock_.unlock(); }

  /// Creates the set as asked; refuses a chip or a board count other than the stored ones. Only an
  /// empty directory gets a new set: one whose set file is missing but holds boards is an error
  /// naming the missing file.
  [[nodiscard]] bool prepare(const SetRequest& request, std::string* error);
  /// False, with the same error as prepare, when DIR holds a set with another chip or board
  /// count than `request` names. Needs no lock and touches nothing: the set file is replaced in
  /// one step. A set that cannot be read passes; its first use reports it.
  [[nodiscard]] bool fits_stored_set(const SetRequest& request, std::string* error) const;
  [[nodiscard]] bool load_config(SetConfig* config, std::string* error) const;
  [[nodiscard]] bool load_board(uint32_t index, Chip chip, Board* board, std::string* error) const;
  [[nodiscard]] bool save_board(uint32_t index, const Board& board, bool info_changed,
                                bool image_changed, std::string* error,
                                bool loader_changed = false) const;
  /// Writes the board's device settings and host status records, each when changed.
  [[nodiscard]] bool save_board_state(uint32_t index, const Board& board, bool devices_changed,
                                      bool host_changed, std::string* error) const;
  /// The fault plan's text; kMissing when there is none.
  [[nodiscard]] FileRead read_faults(std::string* text, std::string* error) const;
  [[nodiscard]] bool load_answers(uint32_t index, AnswerRegister* answers,
                                  std::string* error) const;
  [[nodiscard]] bool save_answers(uint32_t index, const AnswerRegister& answers,
                                  std::string* error);
  std::string exchange_lock_path(uint32_t index) const;

 private:
  [[nodiscard]] bool save_config(const SetConfig& config, std::string* error) const;
  [[nodiscard]] bool request_fits(const SetRequest& request, const SetConfig& config,
                                  std::string* error) const;
  std::string board_dir(uint32_t index) const;

  std::string dir_;
  FileLock lock_;
  bool made_ = false;  // the directory exists
};

/// Reads the set file's text.
[[nodiscard]] bool parse_set_config(std::string_view text, SetConfig* config, std::string* error);

}  // namespace kvx::sim
