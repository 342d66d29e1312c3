/*
 * Keeps a set of virtual boards on disk. A set file names the chip and board count, and each board
 * directory holds its text fields, data flash image, optional loader state, device and host status
 * files, and a lock file. The lock file carries a generation counter and an answer register.
 * BoardStore keeps a per-board Slot with the lock, a cached Board and the generation last seen. A
 * caller locks a board, then reads or saves; the first save in each hold raises the generation,
 * and cached_board reloads whenever the generation differs from the one its copy was taken at.
 */
#include "sim/board_store.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/path_error.h"
#include "platform/random.h"
#include "sim/board_text.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

// Upper bound for every text file read here, the set file included.
constexpr size_t kMaxTextFile = 64 * 1024;
constexpr const char* kSetFile = "board_set.txt";
constexpr const char* kBoardFile = "board.txt";
constexpr const char* kImageFile = "dataflash.bin";
constexpr const char* kLoaderFile = "loader.bin";
constexpr size_t kMaxLoaderFile = 1024 + kMaxApromImage;
constexpr const char* kDevicesFile = "devices.txt";
constexpr const char* kHostFile = "host_status.txt";

constexpr const char* kBoardLockFile = "exchange.lock";

// A board's lock file: its generation (u64 little-endian), then its answer register: the waiting
// answer and the last one, each flags, length, frame. A file too short reads as zeros: generation
// 0 (never written under this file) and no answer.
constexpr uint8_t kAnswerPresent = 1;
// Flag bits combined in an answer's first byte.
constexpr uint8_t kAnswerSilent = 2;
constexpr uint8_t kAnswerFailRead = 4;
constexpr size_t kAnswerFlags = 0;
constexpr size_t kAnswerLength = 1;
constexpr size_t kAnswerFrame = 2;
// So kRecordSize is 8 bytes of generation plus two answers of 2 + kMaxMessage bytes each, waiting
// at offset 8 and last right after it.
constexpr size_t kAnswerSize = kAnswerFrame + kMaxMessage;
constexpr size_t kRegisterSize = 2 * kAnswerSize;
constexpr size_t kGenerationAt = 0;
constexpr size_t kRegisterAt = 8;
constexpr size_t kRecordSize = kRegisterAt + kRegisterSize;

// A generation no other lock file of the board had: a store that cached the board under a
// removed lock file cannot take this one's count for its own.
uint64_t first_generation() {
  // Random bytes are joined most significant first; without them the millisecond tick is spread by
  // a multiplication. Zero becomes 1 because 0 means the file was never written.
  std::array<uint8_t, 8> bytes{};
  uint64_t g = 0;
  if (platform_random_bytes(bytes)) {
    for (uint8_t b : bytes) g = (g << 8) | b;
  } else {
    g = static_cast<uint64_t>(platform_tick_ms()) * 0x9E3779B97F4A7C15ull;
  }
  return g == 0 ? 1 : g;
}

// Always writes the whole frame array, whatever the length says.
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
  // Length is clamped to kMaxMessage, so a bad byte in the file cannot claim a frame longer than
  // the buffer.
  a.length = static_cast<uint8_t>(std::min<size_t>(in[kAnswerLength], kMaxMessage));
  std::copy_n(in.begin() + kAnswerFrame, kMaxMessage, a.frame.begin());
  return a;
}

// Views the string's characters as bytes without copying; valid only while text lives.
std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A missing file is an error here, unlike load_optional; on kFailed the message is whatever
// read_whole_file put in error.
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
  // The parser reports without a file name, so the path is prefixed here.
  std::string why;
  if (!parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out,
             &why)) {
    *error = path_error(path, why);
    return false;
  }
  return true;
}

// Reads every file of the board in `dir`; `loader_stored` tells whether it has loader.bin.
bool load_board_files(const std::string& dir, Chip chip, Board* board, bool* loader_stored,
                      std::string* error) {
  const std::string info_path = dir + "/" + kBoardFile;
  const std::string image_path = dir + "/" + kImageFile;
  std::string text;
  if (!read_text(info_path, &text, error)) return false;
  // Everything is read into a local Board and moved into *board only when every file succeeded, so
  // a failure leaves the caller's board as it was.
  Board loaded;
  loaded.chip = chip;
  std::string why;
  if (!parse_board_info(text, &loaded.info, &why)) {
    *error = path_error(info_path, why);
    return false;
  }
  const size_t size = chip_variant(chip).image_size;
  // The read is capped at the chip's image size and the length then checked exactly, so a short
  // file fails with both sizes in the message.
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
  const std::string loader_path = dir + "/" + kLoaderFile;
  std::vector<uint8_t> loader;
  switch (read_whole_file(loader_path, kMaxLoaderFile, &loader, error)) {
    case FileRead::kOk:
      *loader_stored = true;
      if (!decode_loader_state(loader, &loaded.loader, &why)) {
        *error = path_error(loader_path, why);
        return false;
      }
      break;
    case FileRead::kMissing:
      *loader_stored = false;
      break;
    case FileRead::kFailed:
      return false;
  }
  // Boards made before these were kept start from the defaults.
  if (!load_optional(dir + "/" + kDevicesFile, parse_device_state, &loaded.devices, error) ||
      !load_optional(dir + "/" + kHostFile, parse_host_records, &loaded.host, error)) {
    return false;
  }
  *board = std::move(loaded);
  return true;
}

}  // namespace

// Blank lines and lines starting with # are skipped; chip= and boards= may each appear once, and a
// second occurrence falls to the last branch and fails. Errors name the 1-based line, and *config
// is written only when both keys were found.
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
      // boards=0 is rejected as well as anything parse_number refuses under kMaxBoards.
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

// The first call creates the set directory and opens its lock file, once per store; every call
// then takes the set lock.
bool BoardStore::lock(std::string* error) {
  if (!made_) {
    if (!make_directories(dir_, error) || !lock_.open(path("lock"), 0644, error)) return false;
    made_ = true;
  }
  return lock_.lock(error);
}

// Indexing creates an empty Slot on first use, so per-board methods need no separate setup.
BoardStore::Slot& BoardStore::slot(uint32_t index) {
  return slots_[index];
}

bool BoardStore::open_board_lock(Slot& s, uint32_t index, std::string* error) {
  // The board lock file is opened lazily and kept open for later holds.
  return s.lock.is_open() || s.lock.open(board_dir(index) + "/" + kBoardLockFile, 0644, error);
}

bool BoardStore::lock_board(uint32_t index, std::string* error) {
  Slot& s = slot(index);
  if (!open_board_lock(s, index, error) || !s.lock.lock(error)) return false;
  // Another process may have written the record while this one waited, so what this hold saw,
  // bumped or cached of the answers is forgotten.
  s.seen = s.bumped = s.answers_known = false;
  return true;
}

LockWait BoardStore::lock_board_within(uint32_t index, uint32_t timeout_ms, std::string* error) {
  Slot& s = slot(index);
  if (!open_board_lock(s, index, error)) return LockWait::kFailed;
  const LockWait wait = s.lock.lock_within(timeout_ms, error);
  // Only a lock actually taken resets the per-hold flags; a timeout or failure leaves them.
  if (wait == LockWait::kHeld) s.seen = s.bumped = s.answers_known = false;
  return wait;
}

bool BoardStore::board_held(uint32_t index) const {
  auto it = slots_.find(index);
  return it != slots_.end() && it->second.lock.held();
}

void BoardStore::unlock_board(uint32_t index) {
  auto it = slots_.find(index);
  if (it != slots_.end()) it->second.lock.unlock();
}

bool BoardStore::read_record(uint32_t index, uint64_t* generation, AnswerRegister* answers,
                             std::string* error) {
  Slot& s = slot(index);
  std::array<uint8_t, kRecordSize> bytes{};
  // Without an answers target only the 8-byte generation is read.
  const size_t size = answers != nullptr ? kRecordSize : kRegisterAt;
  if (!s.lock.read_record(0, std::span(bytes).first(size), error)) return false;
  *generation = load_le64(bytes, kGenerationAt);
  // Marks the generation known for this hold, which bump_generation and cached_board use to avoid
  // rereading.
  s.generation = *generation;
  s.seen = true;
  if (answers != nullptr) {
    const auto reg = std::span(bytes).subspan<kRegisterAt, kRegisterSize>();
    answers->waiting = decode_answer(reg.first<kAnswerSize>());
    answers->last = decode_answer(reg.last<kAnswerSize>());
  }
  return true;
}

bool BoardStore::load_answers(uint32_t index, AnswerRegister* answers, std::string* error) {
  Slot& s = slot(index);
  uint64_t generation = 0;
  // Within one hold the register is read from the file once and served from the slot afterwards.
  if (!s.answers_known && !read_record(index, &generation, &s.answers, error)) return false;
  s.answers_known = true;
  *answers = s.answers;
  return true;
}

bool BoardStore::save_answers(uint32_t index, const AnswerRegister& answers, std::string* error) {
  Slot& s = slot(index);
  std::array<uint8_t, kRegisterSize> bytes{};
  encode_answer(answers.waiting, std::span(bytes).first<kAnswerSize>());
  encode_answer(answers.last, std::span(bytes).last<kAnswerSize>());
  // Cleared before the write so a failed write leaves the slot unknown and the next load rereads
  // the file.
  s.answers_known = false;
  if (!s.lock.write_record(kRegisterAt, bytes, error)) return false;
  s.answers = answers;
  s.answers_known = true;
  return true;
}

bool BoardStore::bump_generation(uint32_t index, const Board& board, std::string* error) {
  Slot& s = slot(index);
  // The copy being written stays good for this store; any other write makes it stale.
  const bool own = s.cached && &board == &s.board;
  // Cleared first so a failed write below leaves no cache claiming the old generation.
  s.cached = false;
  if (!s.bumped) {
    uint64_t generation = 0;
    if (!s.seen && !read_record(index, &generation, nullptr, error)) return false;
    // The first bump under a new lock file starts from a random value; otherwise it counts up, 41
    // seen becoming 42. s.bumped makes later saves in the same hold skip the write.
    const uint64_t next = s.generation == 0 ? first_generation() : s.generation + 1;
    std::array<uint8_t, 8> bytes{};
    (void)store_le64(bytes, 0, next);
    if (!s.lock.write_record(kGenerationAt, bytes, error)) return false;
    s.generation = next;
    s.bumped = true;
  }
  // Only the store's own cached board stays cached, now tagged with the raised generation.
  s.cached = own;
  s.cached_generation = s.generation;
  return true;
}

bool BoardStore::save_config(const SetConfig& config, std::string* error) const {
  const std::string text = std::string("# kvx virtual board set\nchip=") + chip_name(config.chip) +
                           "\nboards=" + std::to_string(config.boards) + "\n";
  // Writes the same key=value form parse_set_config reads, replacing the file atomically.
  return write_file_atomic(path(kSetFile), as_bytes(text), error) == FileWrite::kOk;
}

bool BoardStore::request_fits(const SetRequest& request, const SetConfig& config,
                              std::string* error) const {
  // A chip is compared only when the request named one, and a board count of 0 means none was
  // named.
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

// Returns true when the set file cannot be read or parsed, so only a readable, valid set can turn
// a request away.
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
  // Only a read failure stops here; a missing set file is handled below.
  if (found == FileRead::kFailed) return false;
  uint32_t existing = 0;
  if (found == FileRead::kOk) {
    // With an existing set, request_fits forces the counts to match, so existing equals
    // config.boards and prepare returns at the check below without adding boards.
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
  // Each new board gets its files under its own lock, released even when the save fails; the set
  // file is written only after the loop.
  for (uint32_t i = existing; i < config.boards; ++i) {
    if (!make_directories(board_dir(i), error) || !lock_board(i, error)) return false;
    const bool saved = save_board(i, fresh_board(i, config.chip), true, true, error);
    unlock_board(i);
    if (!saved) return false;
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

// Reads straight from disk, bypassing the slot cache.
bool BoardStore::load_board(uint32_t index, Chip chip, Board* board, std::string* error) const {
  bool loader_stored = false;
  return load_board_files(board_dir(index), chip, board, &loader_stored, error);
}

Board* BoardStore::cached_board(uint32_t index, Chip chip, std::string* error) {
  Slot& s = slot(index);
  uint64_t generation = 0;
  if (!s.seen && !read_record(index, &generation, nullptr, error)) return nullptr;
  // The copy is reused only if it was loaded or saved at the current generation for the same chip;
  // a save by any other store raises the generation and forces a reload.
  if (s.cached && s.cached_generation == s.generation && s.board.chip == chip) return &s.board;
  s.cached = false;
  if (!load_board_files(board_dir(index), chip, &s.board, &s.loader_stored, error)) return nullptr;
  // The loader header and received length are remembered so save_loader can tell whether a later
  // save only appends chunk bytes.
  s.loader_header = encode_loader_header(s.board.loader);
  s.loader_received = s.board.loader.received.size();
  s.cached = true;
  s.cached_generation = s.generation;
  return &s.board;
}

bool BoardStore::save_loader(uint32_t index, const Board& board, std::string* error) {
  Slot& s = slot(index);
  const std::string file = board_dir(index) + "/" + kLoaderFile;
  const LoaderHeader header = encode_loader_header(board.loader);
  // A chunk goes in place, its bytes first and the count in the header last: a writer killed in
  // between leaves the chunk not received. Rewriting the whole file for each chunk would cost a
  // transfer time that grows with the square of its length.
  if (s.cached && &board == &s.board && s.loader_stored &&
      only_received_more(s.loader_header, board.loader)) {
    // Patches only the bytes past those already on disk, starting at the header size plus the
    // previous received count, then the header.
    const FilePatch patches[] = {
        {kLoaderHeaderBytes + s.loader_received,
         std::span(board.loader.received).subspan(s.loader_received)},
        {0, header},
    };
    if (!patch_file(file, patches, error)) return false;
  } else if (write_file_atomic(file, encode_loader_state(board.loader), error,
                               Durability::kVolatile) != FileWrite::kOk) {
    // The loader state changes with every command of a transfer; syncing each one to disk would
    // add more to an exchange than a real MCU takes, and a lost transfer is only sent again.
    return false;
  }
  // After either path the slot records this header and length as the base for the next in-place
  // patch.
  s.loader_stored = true;
  s.loader_header = header;
  s.loader_received = board.loader.received.size();
  return true;
}

bool BoardStore::save_board(uint32_t index, const Board& board, bool info_changed,
                            bool image_changed, std::string* error, bool loader_changed) {
  // Nothing changed means no write and no generation bump.
  if (!info_changed && !image_changed && !loader_changed) return true;
  const std::string dir = board_dir(index);
  // The generation is raised before any file changes, so other stores stop trusting their copies
  // even if a later write fails; writes run loader, image, then info, and the first failure skips
  // the rest.
  const bool saved =
      bump_generation(index, board, error) &&
      (!loader_changed || save_loader(index, board, error)) &&
      (!image_changed ||
       write_file_atomic(dir + "/" + kImageFile, board.image, error) == FileWrite::kOk) &&
      (!info_changed ||
       write_file_atomic(dir + "/" + kBoardFile, as_bytes(format_board_info(board.info, index)),
                         error) == FileWrite::kOk);
  // What is on disk now is not known: the next use reads it again.
  if (!saved) slot(index).cached = false;
  return saved;
}

bool BoardStore::save_board_state(uint32_t index, const Board& board, bool devices_changed,
                                  bool host_changed, std::string* error) {
  // Same scheme as save_board for the device and host status files, which also raise the
  // generation.
  if (!devices_changed && !host_changed) return true;
  const std::string dir = board_dir(index);
  const bool saved =
      bump_generation(index, board, error) &&
      (!devices_changed || write_file_atomic(dir + "/" + kDevicesFile,
                                             as_bytes(format_device_state(board.devices, index)),
                                             error) == FileWrite::kOk) &&
      (!host_changed ||
       write_file_atomic(dir + "/" + kHostFile, as_bytes(format_host_records(board.host, index)),
                         error) == FileWrite::kOk);
  if (!saved) slot(index).cached = false;
  return saved;
}

// Returns the read status unchanged, kMissing included; text receives whatever bytes were read,
// empty when none.
FileRead BoardStore::read_faults(std::string* text, std::string* error) const {
  std::vector<uint8_t> bytes;
  FileRead result = read_whole_file(path("faults"), kMaxTextFile, &bytes, error);
  text->assign(bytes.begin(), bytes.end());
  return result;
}

}  // namespace kvx::sim
