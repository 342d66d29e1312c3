#pragma once

#include <cstdint>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "sim/board.h"

namespace kvx::sim {

/// Stored shape of a board set.
struct SetConfig {
  Chip chip = Chip::kM054;
  uint32_t boards = 1;
};

/// What a user asked of a board set; unset parts keep what is stored (a new set gets one m054
/// board).
struct SetRequest {
  uint32_t boards = 0;  // 0: keep
  bool chip_given = false;
  Chip chip = Chip::kM054;
};

/// The state directory of one virtual controller:
///   DIR/lock            lock file, held for every exchange
///   DIR/board_set.txt   chip and board count
///   DIR/boardN/board.txt       the board's text fields
///   DIR/boardN/dataflash.bin   its data flash image, real size
///   DIR/faults          optional fault plan
/// Every call but lock() expects the lock to be held, so processes sharing the directory see
/// each other's updates and never lose one.
class BoardStore {
 public:
  explicit BoardStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  /// Creates the directory when missing and takes its lock.
  [[nodiscard]] bool lock(std::string* error);
  void unlock() { lock_.release(); }

  /// Creates the set or adds boards as asked; refuses a chip other than the stored one.
  [[nodiscard]] bool prepare(const SetRequest& request, std::string* error);
  [[nodiscard]] bool load_config(SetConfig* config, std::string* error) const;
  [[nodiscard]] bool load_board(uint32_t index, Chip chip, Board* board, std::string* error) const;
  [[nodiscard]] bool save_board(uint32_t index, const Board& board, bool info_changed,
                                bool image_changed, std::string* error,
                                bool loader_changed = false) const;
  /// The fault plan's text; kMissing when there is none.
  [[nodiscard]] FileRead read_faults(std::string* text, std::string* error) const;

 private:
  [[nodiscard]] bool save_config(const SetConfig& config, std::string* error) const;
  std::string board_dir(uint32_t index) const;

  std::string dir_;
  FileLock lock_;
};

/// Reads the set file's text.
[[nodiscard]] bool parse_set_config(std::string_view text, SetConfig* config, std::string* error);

}  // namespace kvx::sim
