#include "sim/board_store.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/directory.h"
#include "platform/path_error.h"
#include "sim/board_text.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

constexpr size_t kMaxTextFile = 64 * 1024;
constexpr const char* kSetFile = "board_set.txt";
constexpr const char* kBoardFile = "board.txt";
constexpr const char* kImageFile = "dataflash.bin";
constexpr const char* kLoaderFile = "loader.bin";
constexpr size_t kMaxLoaderFile = 1024 + kMaxApromImage;
constexpr const char* kDevicesFile = "devices.txt";
constexpr const char* kHostFile = "host_status.txt";

// An answer in the lock file: flags, length, frame; a register is the waiting answer then the
// last one. A file too short for a board reads as zeros: no answer.
constexpr uint8_t kAnswerPresent = 1;
constexpr uint8_t kAnswerSilent = 2;
constexpr uint8_t kAnswerFailRead = 4;
constexpr size_t kAnswerFlags = 0;
constexpr size_t kAnswerLength = 1;
constexpr size_t kAnswerFrame = 2;
constexpr size_t kAnswerSize = kAnswerFrame + kMaxMessage;
constexpr size_t kRegisterSize = 2 * kAnswerSize;

void encode_answer(const Answer& a, std::span<uint8_t, kAnswerSize> out) {
  out[kAnswerFlags] =
      static_cast<uint8_t>((a.present ? kAnswerPresent : 0) | (a.silent ? kAnswerSilent : 0) |
                           (a.fail_read ? kAnswerFailRead : 0));
  out[kAnswerLength] = a.length;
  std::copy(a.frame.begin(), a.frame.end(), out.begin() + kAnswerFrame);
}

Answer decode_answer(std::span<const uint8_t, kAnswerSize> in) {
  Answer a;
  a.present = (in[kAnswerFlags] & kAnswerPresent) != 0;
  a.silent = (in[kAnswerFlags] & kAnswerSilent) != 0;
  a.fail_read = (in[kAnswerFlags] & kAnswerFailRead) != 0;
  a.length = static_cast<uint8_t>(std::min<size_t>(in[kAnswerLength], kMaxMessage));
  std::copy_n(in.begin() + kAnswerFrame, kMaxMessage, a.frame.begin());
  return a;
}

std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool read_text(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  switch (read_whole_file(path, kMaxTextFile, &bytes, error)) {
    case FileRead::kOk:
      text->assign(bytes.begin(), bytes.end());
      return true;
    case FileRead::kMissing:
      *error = path_error(path, "missing");
      return false;
    case FileRead::kFailed:
      return false;
  }
  return false;
}

/// Reads a state file the board may not have yet; a missing one leaves `out` as it is.
template <typename T>
bool load_optional(const std::string& path, bool (*parse)(std::string_view, T*, std::string*),
                   T* out, std::string* error) {
  std::vector<uint8_t> bytes;
  switch (read_whole_file(path, kMaxTextFile, &bytes, error)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      return true;
    case FileRead::kFailed:
      return false;
  }
  std::string why;
  if (!parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out,
             &why)) {
    *error = path_error(path, why);
    return false;
  }
  return true;
}

}  // namespace

bool parse_set_config(std::string_view text, SetConfig* config, std::string* error) {
  SetConfig parsed;
  bool have_chip = false;
  bool have_boards = false;
  std::string_view row;
  for (size_t number = 1; next_line(text, &row); ++number) {
    if (row.empty() || row[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    uint32_t boards = 0;
    if (row.substr(0, 5) == "chip=" && !have_chip) {
      have_chip = parse_chip(row.substr(5), &parsed.chip);
      if (!have_chip) {
        *error = where + "chip must be m054 or m487";
        return false;
      }
    } else if (row.substr(0, 7) == "boards=" && !have_boards) {
      if (!parse_number(row.substr(7), kMaxBoards, &boards) || boards == 0) {
        *error = where + "boards must be 1 to " + std::to_string(kMaxBoards);
        return false;
      }
      parsed.boards = boards;
      have_boards = true;
    } else {
      *error = where + "expected chip=... or boards=... once each";
      return false;
    }
  }
  if (!have_chip || !have_boards) {
    *error = "chip and boards must both be given";
    return false;
  }
  *config = parsed;
  return true;
}

std::string BoardStore::board_dir(uint32_t index) const {
  return path("board" + std::to_string(index));
}

std::string BoardStore::exchange_lock_path(uint32_t index) const {
  return board_dir(index) + "/exchange.lock";
}

bool BoardStore::lock(std::string* error) {
  if (!made_) {
    if (!make_directories(dir_, error) || !lock_.open(path("lock"), 0644, error)) return false;
    made_ = true;
  }
  return lock_.lock(error);
}

bool BoardStore::load_answers(uint32_t index, AnswerRegister* answers, std::string* error) const {
  std::array<uint8_t, kRegisterSize> bytes{};
  if (!lock_.read_record(index * kRegisterSize, bytes, error)) return false;
  answers->waiting = decode_answer(std::span(bytes).first<kAnswerSize>());
  answers->last = decode_answer(std::span(bytes).last<kAnswerSize>());
  return true;
}

bool BoardStore::save_answers(uint32_t index, const AnswerRegister& answers, std::string* error) {
  std::array<uint8_t, kRegisterSize> bytes{};
  encode_answer(answers.waiting, std::span(bytes).first<kAnswerSize>());
  encode_answer(answers.last, std::span(bytes).last<kAnswerSize>());
  return lock_.write_record(index * kRegisterSize, bytes, error);
}

bool BoardStore::save_config(const SetConfig& config, std::string* error) const {
  const std::string text = std::string("# kvx virtual board set\nchip=") + chip_name(config.chip) +
                           "\nboards=" + std::to_string(config.boards) + "\n";
  return write_file_atomic(path(kSetFile), as_bytes(text), error) == FileWrite::kOk;
}

bool BoardStore::request_fits(const SetRequest& request, const SetConfig& config,
                              std::string* error) const {
  if (request.chip_given && request.chip != config.chip) {
    *error = path_error(dir_, std::string("holds ") + chip_name(config.chip) + " boards, not " +
                                  chip_name(request.chip));
    return false;
  }
  // A set's board count is fixed like its chip: tools that name another count are talking
  // about another set.
  if (request.boards != 0 && request.boards != config.boards) {
    *error = path_error(dir_, "holds " + std::to_string(config.boards) +
                                  (config.boards == 1 ? " board" : " boards") + ", not " +
                                  std::to_string(request.boards));
    return false;
  }
  return true;
}

bool BoardStore::fits_stored_set(const SetRequest& request, std::string* error) const {
  std::vector<uint8_t> bytes;
  std::string ignored;
  if (read_whole_file(path(kSetFile), kMaxTextFile, &bytes, &ignored) != FileRead::kOk) {
    return true;
  }
  SetConfig config;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return !parse_set_config(text, &config, &ignored) || request_fits(request, config, error);
}

bool BoardStore::prepare(const SetRequest& request, std::string* error) {
  SetConfig config;
  std::vector<uint8_t> bytes;
  const FileRead found = read_whole_file(path(kSetFile), kMaxTextFile, &bytes, error);
  if (found == FileRead::kFailed) return false;
  uint32_t existing = 0;
  if (found == FileRead::kOk) {
    if (!load_config(&config, error) || !request_fits(request, config, error)) return false;
    existing = config.boards;
  } else if (is_directory(board_dir(0))) {
    // Boards are made before the set file, so boards without one are a set that lost it: making
    // a new one would reset board 0 and forget the others.
    *error = path_error(path(kSetFile), "missing");
    return false;
  } else {
    // A new set; boards are made before the set file, so a set file always names whole boards.
    config.chip = request.chip_given ? request.chip : Chip::kM054;
    config.boards = request.boards != 0 ? request.boards : 1;
  }
  if (config.boards == existing) return true;
  for (uint32_t i = existing; i < config.boards; ++i) {
    if (!make_directories(board_dir(i), error) ||
        !save_board(i, fresh_board(i, config.chip), true, true, error)) {
      return false;
    }
  }
  return save_config(config, error);
}

bool BoardStore::load_config(SetConfig* config, std::string* error) const {
  std::string text;
  if (!read_text(path(kSetFile), &text, error)) return false;
  std::string why;
  if (!parse_set_config(text, config, &why)) {
    *error = path_error(path(kSetFile), why);
    return false;
  }
  return true;
}

bool BoardStore::load_board(uint32_t index, Chip chip, Board* board, std::string* error) const {
  const std::string info_path = board_dir(index) + "/" + kBoardFile;
  const std::string image_path = board_dir(index) + "/" + kImageFile;
  std::string text;
  if (!read_text(info_path, &text, error)) return false;
  Board loaded;
  loaded.chip = chip;
  std::string why;
  if (!parse_board_info(text, &loaded.info, &why)) {
    *error = path_error(info_path, why);
    return false;
  }
  const size_t size = chip_variant(chip).image_size;
  switch (read_whole_file(image_path, size, &loaded.image, error)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      *error = path_error(image_path, "missing");
      return false;
    case FileRead::kFailed:
      return false;
  }
  if (loaded.image.size() != size) {
    *error = path_error(image_path, std::to_string(loaded.image.size()) + " bytes, expected " +
                                        std::to_string(size) + " for chip " + chip_name(chip));
    return false;
  }
  const std::string loader_path = board_dir(index) + "/" + kLoaderFile;
  std::vector<uint8_t> loader;
  switch (read_whole_file(loader_path, kMaxLoaderFile, &loader, error)) {
    case FileRead::kOk:
      if (!decode_loader_state(loader, &loaded.loader, &why)) {
        *error = path_error(loader_path, why);
        return false;
      }
      break;
    case FileRead::kMissing:
      break;
    case FileRead::kFailed:
      return false;
  }
  // Boards made before these were kept start from the defaults.
  if (!load_optional(board_dir(index) + "/" + kDevicesFile, parse_device_state, &loaded.devices,
                     error) ||
      !load_optional(board_dir(index) + "/" + kHostFile, parse_host_records, &loaded.host, error)) {
    return false;
  }
  *board = std::move(loaded);
  return true;
}

bool BoardStore::save_board(uint32_t index, const Board& board, bool info_changed,
                            bool image_changed, std::string* error, bool loader_changed) const {
  const std::string dir = board_dir(index);
  // The loader state changes with every chunk of a transfer; syncing each one to disk would add
  // more to an exchange than a real MCU takes, and a lost transfer only has to be sent again.
  if (loader_changed &&
      write_file_atomic(dir + "/" + kLoaderFile, encode_loader_state(board.loader), error,
                        Durability::kVolatile) != FileWrite::kOk) {
    return false;
  }
  if (image_changed &&
      write_file_atomic(dir + "/" + kImageFile, board.image, error) != FileWrite::kOk) {
    return false;
  }
  return !info_changed ||
         write_file_atomic(dir + "/" + kBoardFile, as_bytes(format_board_info(board.info, index)),
                           error) == FileWrite::kOk;
}

bool BoardStore::save_board_state(uint32_t index, const Board& board, bool devices_changed,
                                  bool host_changed, std::string* error) const {
  const std::string dir = board_dir(index);
  if (devices_changed && write_file_atomic(dir + "/" + kDevicesFile,
                                           as_bytes(format_device_state(board.devices, index)),
                                           error) != FileWrite::kOk) {
    return false;
  }
  return !host_changed ||
         write_file_atomic(dir + "/" + kHostFile, as_bytes(format_host_records(board.host, index)),
                           error) == FileWrite::kOk;
}

FileRead BoardStore::read_faults(std::string* text, std::string* error) const {
  std::vector<uint8_t> bytes;
  FileRead result = read_whole_file(path("faults"), kMaxTextFile, &bytes, error);
  text->assign(bytes.begin(), bytes.end());
  return result;
}

}  // namespace kvx::sim
