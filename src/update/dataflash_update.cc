/*
 * Reads, checks and writes a board's data-flash image, and sends EEPROM images, through the shared
 * exchange helpers. get_dataflash reads the image in 56-byte pieces into board.device_image and
 * can also save it to a file. update_dataflash reads the board's image, merges part of it into the
 * new image in the transfer buffer, and announces the length and sum. It then sends the chunks,
 * reads the image back and records whether it matches. set_update_target announces a target and
 * sends EEPROM images, and get_update_target decodes the board's eight target entries.
 * dataflash_operations gives the executor its four rows.
 */
#include "update/dataflash_update.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "dataflash/dflash.h"
#include "dataflash/image_fields.h"
#include "dataflash/layout.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"
#include "update/firmware_update.h"

namespace kvx {

namespace {

// One GET DATA FLASH answer carries exactly one piece of the image.
constexpr uint32_t kPieceBytes = 56;
static_assert(kPieceBytes == kRspPayloadRoom);
// Paused before the first chunk in both the data-flash and the EEPROM paths.
constexpr uint32_t kBeforeChunksPauseMs = 200;
// Length of the update-time stamp; dataflash_current copies exactly these bytes from the board's
// image.
constexpr size_t kUpdateTimeBytes = 8;  // i64 seconds

// GET DATA FLASH request: first and last byte offset of the piece, u32 big-endian.
constexpr size_t kPieceFirst = 0;
// Inclusive last offset: a full piece 3 spans bytes 168 to 223.
constexpr size_t kPieceLast = 4;
constexpr size_t kPieceRequestBytes = 8;

// UPDATE DATA FLASH request: image length and image sum, u32 big-endian.
constexpr size_t kImageLength = 0;
// The sum comes from transfer_sum, computed over the image length.
constexpr size_t kImageSum = 4;
constexpr size_t kImageRequestBytes = 8;

// SET UPDATE TARGET request.
constexpr size_t kTargetDeviceId = 0;
constexpr size_t kTargetRevision = 2;
constexpr size_t kTargetOption = 3;
constexpr size_t kTargetLength = 4;
constexpr size_t kTargetSum = 8;
// Device ID (big-endian) at 0, revision at 2, option at 3, length at 4 and sum at 8.
constexpr size_t kTargetRequestBytes = 12;
// The caller's descriptor: option, revision, device ID (low byte first).
constexpr size_t kDescOption = 0;
constexpr size_t kDescRevision = 1;
constexpr size_t kDescDeviceId = 2;
// Option bits; set_update_target tests APROM before EEPROM.
constexpr uint8_t kTargetAprom = 0x02;
constexpr uint8_t kTargetEeprom = 0x10;

// GET UPDATE TARGET answer: eight entries of device ID (big-endian), revision, option.
constexpr size_t kTargetEntries = 8;
// Entry k starts at byte 8 + 4k of the answer; the static_assert checks that the eighth entry ends
// at byte 40.
constexpr size_t kTargetEntryAt = 8;
constexpr size_t kTargetEntryBytes = 4;
static_assert(kTargetEntryAt + kTargetEntries * kTargetEntryBytes == 40);
static_assert(kTargetEntries == UpdateTargetsRecord::kEntries &&
              kTargetAprom == UpdateTargetsRecord::kAprom &&
              kTargetEeprom == UpdateTargetsRecord::kEeprom);

// Chip variant 1 is the M487; every other value reads the M054's size.
uint32_t dataflash_size(uint8_t chip) {
  return static_cast<uint32_t>(dflash::variant(chip == 1 ? 1 : 0).image_size);
}

// get_update_target passes a different not-supported wording; every other report uses the default.
const char* status_word(uint32_t status, const char* not_supported = kNotSupportCaps) {
  return not_supported_or_error(status, not_supported);
}

// Always prints the status; in verbose mode it also dumps the bytes of the answer that were kept.
void report_piece(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "%s status[%s] not good!\n", "get_dataflash",
                 status_word(x.status));
  if (console.verbose()) {
    console.print("received data:\n");
    hex_dump(console, std::span<const uint8_t>(x.response).first(x.kept));
  }
}

void report_dataflash_configure(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "dataflash configure:%s\n", status_word(x.status));
}

void report_set_target(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "set update target:%s\n", status_word(x.status));
}

void report_get_target(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "%s return %s\n", "get_update_target",
                 status_word(x.status, "NOT Support"));
}

// One piece of the board's image into the device image buffer.
int32_t read_piece(Board& board, uint32_t index, uint32_t piece, uint32_t bytes, bool last) {
  // piece is the piece number and bytes the piece length; the request gives an inclusive byte
  // range.
  std::array<uint8_t, kPieceRequestBytes> request{};
  const uint32_t first = piece * kPieceBytes;
  (void)store_be32(request, kPieceFirst, first);
  (void)store_be32(request, kPieceLast, first + bytes - 1);
  CommandExchange x;
  TransactionOptions options;
  options.last_piece = last;
  // The piece number goes into the exchange's 16-bit parameter.
  options.param = static_cast<uint16_t>(piece);
  // An engaged result means the exchange stopped; zero is mapped to -1 so the caller never sees
  // success without data.
  if (auto done = run_exchange(board, index, request, x, report_piece, options)) {
    return *done != 0 ? *done : -1;
  }
  // The channel has warned of the short answer; its missing bytes must not pass for the board's
  // data, which an update would write back.
  if (board.outcome.short_read) return -1;
  // The piece's data starts at the answer's payload offset and lands at the same offset in the
  // device image.
  std::copy_n(x.response.begin() + kRspPayload, bytes, board.device_image.buffer.begin() + first);
  return 0;
}

bool image_fits(const Board& board, uint32_t length) {
  Console& console = board.console();
  // Only the length is checked, against the whole transfer buffer.
  if (length <= board.transfer.buffer.size()) return true;
  console.message(Severity::kError, "image of %u bytes does not fit the %zu-byte transfer buffer\n",
                  static_cast<unsigned>(length), board.transfer.buffer.size());
  return false;
}

// The sum covers the buffer's current contents, so it must be taken after anything that edits the
// buffer.
uint16_t transfer_sum(const Board& board, uint32_t length) {
  return frame_checksum(std::span<const uint8_t>(board.transfer.buffer).first(length));
}

}  // namespace

int32_t read_dataflash_bytes(Board& board, uint32_t first, std::span<uint8_t> out) {
  // A single answer holds at most one piece, so reads of 1 to 56 bytes are accepted.
  if (out.empty() || out.size() > kPieceBytes) return -1;
  std::array<uint8_t, kPieceRequestBytes> request{};
  (void)store_be32(request, kPieceFirst, first);
  (void)store_be32(request, kPieceLast, first + static_cast<uint32_t>(out.size()) - 1);
  // Cleared here so that only this read's short answer can fail it.
  board.outcome.short_read = false;
  CommandExchange x;
  TransactionOptions options;
  // The parameter is the number of the piece that holds the first byte: first 120 gives 2.
  options.param = static_cast<uint16_t>(first / kPieceBytes);
  if (run_exchange(board, kGetDataFlash, request, x, report_piece, options)) return -1;
  if (board.outcome.short_read) return -1;
  std::copy_n(x.response.begin() + kRspPayload, out.size(), out.begin());
  return 0;
}

// file_name need not be zero-terminated; name_length bytes of it are used, and a length of 0 means
// no file is written.
int32_t get_dataflash(Board& board, uint32_t index, const char* file_name, uint32_t name_length,
                      uint8_t chip, const char* label) {
  Console& console = board.console();
  if (name_length > kFileNameLimit || (name_length != 0 && file_name == nullptr)) {
    console.print("dump file name is longer than %u characters\n",
                  static_cast<unsigned>(kFileNameLimit));
    return -1;
  }
  const uint32_t size = dataflash_size(chip);
  // A size of 200, for example, gives 3 full pieces and a last one of 32 bytes.
  const uint32_t pieces = size / kPieceBytes;
  const uint32_t rest = size % kPieceBytes;
  DeviceImageState& image = board.device_image;
  // The buffer is cleared over the image size before the pieces fill it.
  std::fill_n(image.buffer.begin(), size, uint8_t{0});
  // No label: a read for a check of the caller's own, whose texts are its failures only.
  const auto shown = [&board, &console, label](int percent) {
    if (label == nullptr) return;
    // The backspaces overwrite the previous percentage in place.
    console.print("\b\b\b\b\b\b%2d%%", percent);
    progress_percent(board, percent);
  };
  if (label != nullptr) console.print("[%s]:\n", label);
  for (uint32_t i = 0; i < pieces; ++i) {
    if (read_piece(board, index, i, kPieceBytes, false) != 0) return -1;
    // 5600 * i / size equals i * 56 * 100 / size, the share of the bytes read before piece i: with
    // size 200 and i of 2 it shows 56.
    shown(static_cast<int>(5600 * i / size));
  }
  if (rest != 0) {
    if (read_piece(board, index, pieces, rest, true) != 0) return -1;
    // The partial last piece brings the figure to 100.
    shown(static_cast<int>((pieces * kPieceBytes + rest) * 100 / size));
  }
  // Set only after every piece has been read.
  image.length = size;
  if (name_length != 0) {
    std::array<char, kFileNameLimit + 1> name{};
    // Copied into a zeroed array one byte longer than the limit, so the name passed on is
    // zero-terminated.
    std::copy_n(file_name, name_length, name.begin());
    std::string error;
    const FileWrite written =
        write_file_atomic(name.data(), std::span<const uint8_t>(image.buffer).first(size), &error);
    if (written != FileWrite::kOk) {
      // Set for every write failure, before the case-specific lines below.
      board.outcome.file_not_written = true;
      // The why, naming the file; the lines below do not say it.
      console.eprint("%s\n", error.c_str());
    }
    switch (written) {
      case FileWrite::kOk:
        break;
      case FileWrite::kShortWrite:
        // Nothing replaced the file: none of the image reached it.
        console.message(Severity::kError, "write data to %s data length %d not equal\n",
                        name.data(), 0);
        console.message(Severity::kError, "write to file length not match!!\n");
        // A file failure returns 1, not -1; the image has still been read into board.device_image.
        return 1;
      case FileWrite::kUnsafeLink:
      case FileWrite::kRefused:
      case FileWrite::kCreateFailed:
        console.message(Severity::kError, "open file of %s failed\n", name.data());
        console.message(Severity::kError, "write to file length not match!!\n");
        return 1;
    }
  }
  if (label != nullptr) console.print("[OK]\n");
  if (name_length != 0) {
    // A dump record is reported only when a file was named and the image's fields decode for this
    // chip.
    DataFlashDumpRecord dump{std::string(file_name, name_length), size, {}};
    if (dflash::image_fields(std::span<const uint8_t>(image.buffer).first(size), chip,
                             &dump.image)) {
      report(board, dump);
    }
  }
  return 0;
}

// Order of steps: merge the configuration page from the board's image using scratch, keep the
// board's serial, then stamp the update time into new_image.
void prepare_dataflash_image(std::span<uint8_t> new_image, std::span<const uint8_t> board_image,
                             std::span<uint8_t> scratch, uint8_t chip) {
  dflash_merge_config_page(new_image, board_image, scratch, chip);
  dflash_keep_sn(board_image, new_image, chip);
  dflash_stamp_update_time(new_image, chip);
}

// Returns 1 when the board already holds image, 0 when it does not, and -1 when the board's image
// cannot be read; the read runs without a label, so it prints nothing on success.
int32_t dataflash_current(Board& board, std::span<const uint8_t> image, uint8_t chip) {
  const dflash::Variant& v = dflash::variant(chip);
  const size_t size = v.image_size;
  // Bytes past the board's image would be written unseen: such an image is never taken as held.
  if (image.size() > size) return 0;
  if (get_dataflash(board, kGetDataFlash, nullptr, 0, chip, nullptr) != 0) return -1;
  // The image is padded with zeros to the full size, because the prepare steps work on a whole
  // image.
  std::vector<uint8_t> prepared(size, 0);
  std::copy(image.begin(), image.end(), prepared.begin());
  std::vector<uint8_t> scratch(size);
  const std::span<const uint8_t> board_image(board.device_image.buffer.data(), size);
  prepare_dataflash_image(prepared, board_image, scratch, chip);
  // The update time records the write itself: every update stamps its own, so it cannot tell a
  // board that needs one. Every other byte the update would write counts, as its read-back does.
  const size_t stamp = v.config_offset + v.fields->update_time;
  // The board's own stamp replaces the new one, so only the bytes the update would really change
  // are compared.
  std::copy_n(board_image.begin() + static_cast<ptrdiff_t>(stamp), kUpdateTimeBytes,
              prepared.begin() + static_cast<ptrdiff_t>(stamp));
  // A shorter image leaves the board's bytes after it as they are.
  return std::equal(prepared.begin(), prepared.begin() + static_cast<ptrdiff_t>(image.size()),
                    board_image.begin())
             ? 1
             : 0;
}

// The new image is expected at the start of the transfer buffer, length bytes long; chip comes
// from the first parameter byte, or 0 without parameters.
int32_t update_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length) {
  Console& console = board.console();
  if (!image_fits(board, length)) return -1;
  const uint8_t chip = parameters != nullptr ? parameters[0] : 0;
  const uint32_t size = dataflash_size(chip);
  progress_phase(board, UpdatePhase::kDataflashRead);
  if (get_dataflash(board, kGetDataFlash, nullptr, 0, chip, "Reading") != 0) {
    console.message(Severity::kError, "%s :get MCU data flash data failed \n", "update_dataflash");
    return -1;
  }
  uint8_t* prepared = board.transfer.buffer.data();
  uint8_t* device = board.device_image.buffer.data();
  const std::span<uint8_t> new_image(prepared, size);
  // The scratch area is the size bytes right after the new image in the same transfer buffer.
  const std::span<uint8_t> scratch(prepared + size, size);
  const std::span<const uint8_t> board_image(device, size);
  // The comparison is printed before the prepare step, so it shows the image as the caller gave
  // it.
  dflash_compare(console, board_image, new_image, chip);
  prepare_dataflash_image(new_image, board_image, scratch, chip);

  std::array<uint8_t, kImageRequestBytes> announce{};
  (void)store_be32(announce, kImageLength, length);
  (void)store_be32(announce, kImageSum, transfer_sum(board, length));
  CommandExchange x;
  if (auto done = run_exchange(board, index, announce, x, report_dataflash_configure)) {
    return *done;
  }
  console.print("[updating data flash]:\n");
  // With this chip value the command stops after the announcement, sending no chunks.
  if (chip == kAnnounceOnly) {
    console.message(Severity::kInfo, "This OP only update dataflash, not continue\n");
    return 0;
  }
  progress_phase(board, UpdatePhase::kDataflashWrite);
  board.driver().sleep_ms(kBeforeChunksPauseMs);
  // The two texts are the failure messages for an ordinary chunk and for the last one.
  if (send_chunks(board, length,
                  {"dataflash failed at %dth times\n", "dataflash failed at %dth times[last]\n"}) !=
      0) {
    return -1;
  }
  progress_phase(board, UpdatePhase::kDataflashVerify);
  // This read refills device_image, so board_image now shows what the board holds after the write.
  if (get_dataflash(board, kGetDataFlash, nullptr, 0, chip, "Verifying") != 0) {
    console.message(Severity::kError, "%s :read back data flash failed \n", "update_dataflash");
    return -1;
  }
  // The printed comparison only warns; the caller also learns whether the board holds what was
  // sent, byte for byte.
  const uint32_t compared = std::min(length, size);
  board.update.readback_differs = !std::equal(prepared, prepared + compared, device);
  console.print("updated below information as well:\n");
  dflash_verify(console, new_image, board_image, chip);
  dflash_print_oem(console, board_image, chip);
  dflash_print_update_time(console, board_image, chip);
  report_as(board, index,
            DataFlashUpdateRecord{board.transfer.file, length, transfer_sum(board, length),
                                  !board.update.readback_differs});
  return 0;
}

// The parameter bytes are not used; length is the image length already in the transfer buffer.
int32_t set_update_target(Board& board, uint32_t index, const uint8_t*, uint32_t length,
                          const TargetDescriptor* target) {
  Console& console = board.console();
  if (target == nullptr) {
    console.print("set_update_target: no target descriptor\n");
    return -1;
  }
  if (!image_fits(board, length)) return -1;
  const std::span<const uint8_t> desc(target->bytes);
  const uint8_t option = desc[kDescOption];
  std::array<uint8_t, kTargetRequestBytes> request{};
  (void)store_be16(request, kTargetDeviceId, load_le16(desc, kDescDeviceId));
  request[kTargetRevision] = desc[kDescRevision];
  request[kTargetOption] = option;
  (void)store_be32(request, kTargetLength, length);
  (void)store_be32(request, kTargetSum, transfer_sum(board, length));
  CommandExchange x;
  if (auto done = run_exchange(board, index, request, x, report_set_target)) return *done;
  // The APROM bit stops after the announcement with -1, because firmware goes through the firmware
  // update command.
  if (option & kTargetAprom) {
    console.print("[updating APROM]: please issue fw update command\n");
    return -1;
  }
  if (!(option & kTargetEeprom)) {
    console.message(Severity::kError, "[UNKnown update target]!\n");
    return -1;
  }
  console.print("[updating EEPROM]:\n");
  board.driver().sleep_ms(kBeforeChunksPauseMs);
  // A nonzero result from send_chunks is passed on as it is.
  if (const int32_t sent = send_chunks(
          board, length, {"EEPROM failed at %dth times\n", "EEPROM failed at %dth times[last]\n"});
      sent != 0) {
    return sent;
  }
  report_as(board, index,
            ImageTransferRecord{ImageTransferRecord::Target::kEeprom, board.transfer.file, length,
                                transfer_sum(board, length), true});
  return 0;
}

int32_t get_update_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> payload;
  // argument_bytes checks the parameters and returns the payload that is sent unchanged.
  if (!argument_bytes(console, index, parameters, count, payload)) return -1;
  CommandExchange x;
  if (auto done = run_exchange(board, index, payload, x, report_get_target)) return *done;
  UpdateTargetsRecord r;
  for (size_t k = 0; k < kTargetEntries; ++k) {
    const size_t at = kTargetEntryAt + k * kTargetEntryBytes;
    // Entry 1, for example, reads its device ID from bytes 12 and 13, its revision from 14 and its
    // option from 15.
    r.device_id[k] = load_be16(x.response, at);
    r.revision[k] = x.response[at + 2];
    r.option[k] = x.response[at + 3];
  }
  report(board, r);
  return 0;
}

namespace {

// "dflash get": the file name's characters, a zero byte, then the chip flag; the count covers the
// name and its zero byte.
int32_t run_get_dataflash(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                          TargetDescriptor*) {
  Console& console = board.console();
  // count counts the name and its zero byte, and count must be below the area size, so
  // parameters[count] (the chip flag) still lies inside the parameter area.
  if (parameters == nullptr || count == 0 || count >= kParameterAreaSize) {
    console.print("get_dataflash: no dump file name\n");
    return -1;
  }
  // Any nonzero flag selects chip 1.
  const uint8_t chip = parameters[count] != 0 ? 1 : 0;
  return get_dataflash(board, index, reinterpret_cast<const char*>(parameters), count - 1, chip,
                       "Dumping");
}

int32_t run_set_update_target(Board& board, uint32_t index, const uint8_t* parameters,
                              uint32_t count, TargetDescriptor* target) {
  return set_update_target(board, index, parameters, count, target);
}

}  // namespace

// Two rows go through common<>; the other two use the adapters above, which also take the
// parameter count and the target descriptor.
std::span<const OperationRow> dataflash_operations() {
  static constexpr OperationRow kRows[] = {
      {kUpdateDataFlash, common<update_dataflash>},
      {kGetDataFlash, run_get_dataflash},
      {kSetUpdateTarget, run_set_update_target},
      {kGetUpdateTarget, common<get_update_target>},
  };
  return kRows;
}

}  // namespace kvx
