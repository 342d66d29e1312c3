/*
 * Carries out an APROM firmware upgrade over the command channel. update_firmware switches the MCU
 * to its loader, then the application, then the loader again, pausing after each switch. It then
 * announces the image's length and sum, and send_chunks feeds the transfer buffer through
 * update_continue. update_continue checks each chunk's echo and shows a percentage, and a reset
 * ends the upgrade. Phases and percentages reach the board's update hook through progress_phase
 * and progress_percent. check_firmware_version compares the board's device ID and version with the
 * image's and records them in board.update.
 */
#include "update/firmware_update.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// Waited after every RUN LDROM and RUN APROM, while the MCU restarts in the other mode.
constexpr uint32_t kModeSwitchPauseMs = 10000;
// Waited after each full chunk only, never after the zero-padded final one.
constexpr uint32_t kChunkPauseMs = 100;

// UPDATE_APROM payload: image length and image sum, both u32 big-endian.
constexpr size_t kAnnounceLength = 0;
constexpr size_t kAnnounceSum = 4;
// Total announcement size: the length at bytes 0 to 3 and the sum at bytes 4 to 7.
constexpr size_t kAnnounceBytes = 8;

// GET FLASHMODE answer.
constexpr size_t kFlashModeAt = 8;
constexpr uint8_t kFlashModeAprom = 1;
constexpr uint8_t kFlashModeLdrom = 2;
// Keeps the mode values decoded here in step with the values the report record names.
static_assert(kFlashModeAprom == FlashModeRecord::kAprom &&
              kFlashModeLdrom == FlashModeRecord::kLdrom);

// CONTINUE echoes the chunk from offset 4, where other answers keep their status word.
constexpr size_t kChunkEcho = 4;
// A CONTINUE answer is one whole frame: 4 header bytes, then the 60 echoed bytes, so kFrameBytes
// is 64.
static_assert(kChunkEcho + kChunkBytes == kFrameBytes);
// A chunk fills a request's payload exactly, so one chunk is one exchange.
static_assert(kChunkBytes == kReqPayloadRoom);

// Turns a nonzero status into its text; the tests show a refused announcement printing NOT
// SUPPORT.
const char* status_word(uint32_t status) {
  return not_supported_or_error(status, kNotSupportCaps);
}

void report_update_configure(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "update configure:%s\n", status_word(x.status));
}

void report_flashmode(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "%s:\n", status_word(x.status));
}

// The three write-only commands: the MCU restarts and cannot answer, so only the write counts.
int32_t write_only(Board& board, uint32_t index) {
  CommandExchange x;
  return command_transaction(board, index, {}, x) == TransactionResult::kDone ? 0 : -1;
}

}  // namespace

// Records the phase before telling the hook, so later progress_percent calls report under it. A
// percent of -1 marks a phase that has only just started.
void progress_phase(Board& board, UpdatePhase phase) {
  UpdateState& state = board.update;
  state.phase = phase;
  if (state.progress_hook.report != nullptr) {
    state.progress_hook.report(state.progress_hook.context, phase, -1);
  }
}

void progress_percent(Board& board, int percent) {
  const UpdateState& state = board.update;
  if (state.progress_hook.report != nullptr) {
    state.progress_hook.report(state.progress_hook.context, state.phase, percent);
  }
}

// Example: 661 bytes give full = 11 and rest = 1. That is eleven 60-byte chunks, each followed by
// a 100 ms pause, then one chunk holding 1 real byte and 59 zeros.
int32_t send_chunks(Board& board, uint32_t length, const ChunkMessages& messages) {
  Console& console = board.console();
  TransferState& transfer = board.transfer;
  if (length > transfer.buffer.size()) {
    console.message(Severity::kError,
                    "image of %u bytes does not fit the %zu-byte transfer buffer\n",
                    static_cast<unsigned>(length), transfer.buffer.size());
    return -1;
  }
  // update_continue adds every chunk to this count, so without the reset a previous transfer's
  // total would carry into this one's percentages.
  board.update.progress = 0;
  const uint32_t full = length / kChunkBytes;
  const uint32_t rest = length % kChunkBytes;
  for (uint32_t i = 0; i < full; ++i) {
    if (update_continue(board, kContinue, transfer.buffer.data() + i * kChunkBytes, kChunkBytes,
                        kChunkBytes) != 0) {
      // i is zero-based: a failure on the fifth chunk prints "4th times".
      console.message(Severity::kError, messages.failed, static_cast<int>(i));
      return -1;
    }
    board.driver().sleep_ms(kChunkPauseMs);
  }
  if (rest != 0) {
    // The final chunk goes out zero-padded; it is padded here rather than in the buffer, whose
    // end it may reach.
    std::array<uint8_t, kChunkBytes> last{};
    std::copy_n(transfer.buffer.begin() + full * kChunkBytes, rest, last.begin());
    // The chunk goes out whole, but only its first rest bytes are compared against the echo.
    if (update_continue(board, kContinue, last.data(), kChunkBytes, rest) != 0) {
      console.message(Severity::kError, messages.failed_last, static_cast<int>(full));
      return -1;
    }
  }
  // Ends the line of percentages that update_continue rewrites in place.
  console.print("\n");
  return 0;
}

// The device ID decides first: the loader's ID is accepted whatever the versions say. Versions
// compare as plain integers, e.g. 0x010406 against 0x010405 gives kUpgrade.
FirmwareVerdict firmware_verdict(uint32_t device_id, uint32_t version, uint32_t new_version,
                                 uint32_t expected_device_id) {
  if (device_id != expected_device_id) {
    return device_id == kInterruptedDeviceId ? FirmwareVerdict::kInterrupted
                                             : FirmwareVerdict::kOtherDevice;
  }
  if (new_version < version) return FirmwareVerdict::kOlder;
  return new_version == version ? FirmwareVerdict::kSameVersion : FirmwareVerdict::kUpgrade;
}

// Returns 0 to go ahead, -1 when either query fails, and -2 when the image is refused.
int32_t check_firmware_version(Board& board, uint32_t new_version, uint32_t expected_device_id) {
  Console& console = board.console();
  uint32_t device_id = 0;
  const int32_t id_rc = query_device_id(board, device_id);
  if (id_rc != 0) {
    console.print("CANT get device ID![%d]\n", id_rc);
    return -1;
  }
  uint32_t version = 0;
  const int32_t version_rc = query_firmware_version(board, version);
  if (version_rc != 0) {
    console.print("CANT get firmware version![%d]\n", version_rc);
    return -1;
  }
  // Stored only once both queries succeed, whatever the verdict turns out to be.
  UpdateState& state = board.update;
  state.board_checked = true;
  state.board_device_id = device_id;
  state.board_version = version;
  switch (firmware_verdict(device_id, version, new_version, expected_device_id)) {
    case FirmwareVerdict::kInterrupted:
      // Returns before the version line, since the loader's version says nothing about the
      // application's.
      console.print("Last time upgrade interrupted, anyway do upgrade!\n");
      return 0;
    case FirmwareVerdict::kOtherDevice:
      console.message(Severity::kError, "ID not match!\n");
      return -2;
    case FirmwareVerdict::kOlder:
      console.print("NO need upgrade to an older version!\n");
      return -2;
    case FirmwareVerdict::kSameVersion:
      console.print("Same version!\n");
      break;
    case FirmwareVerdict::kUpgrade:
      break;
  }
  console.print("firmware version: %08x  ===> %08x\n", version, new_version);
  return 0;
}

int32_t update_firmware(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length) {
  Console& console = board.console();
  const TransferState& transfer = board.transfer;
  if (length > transfer.buffer.size()) {
    console.message(Severity::kError,
                    "image of %u bytes does not fit the %zu-byte transfer buffer\n",
                    static_cast<unsigned>(length), transfer.buffer.size());
    return -1;
  }
  // Without parameters the option is 0, so the full transfer runs.
  const uint8_t option = parameters != nullptr ? parameters[0] : 0;
  DriverPort& port = board.driver();

  progress_phase(board, UpdatePhase::kLoader);
  (void)get_flashmode(board, kGetFlashmode, nullptr, 0);
  if (run_ldrom(board, kRunLdrom, nullptr, 0) != 0) {
    console.message(Severity::kError, "[1]can not run ldrom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);
  if (run_aprom(board, kRunAprom, nullptr, 0) != 0) {
    console.message(Severity::kError, "[2]can not run aprom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);
  // This last switch leaves the MCU in its loader. If the switch is lost, the application answers
  // the announcement with NOT SUPPORT and nothing is sent.
  if (run_ldrom(board, kRunLdrom, nullptr, 0) != 0) {
    console.message(Severity::kError, "[3]can not run ldrom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);

  ImageTransferRecord sent{ImageTransferRecord::Target::kAprom, transfer.file, length,
                           frame_checksum(std::span<const uint8_t>(transfer.buffer).first(length))};
  std::array<uint8_t, kAnnounceBytes> announce{};
  (void)store_be32(announce, kAnnounceLength, length);
  (void)store_be32(announce, kAnnounceSum, sent.byte_sum);
  CommandExchange x;
  // A returned value means the announcement did not complete normally, and that value ends the
  // update. A refusal returns 0 with nothing sent.
  if (auto done = run_exchange(board, index, announce, x, report_update_configure)) return *done;

  // Here the record is reported with transferred still false.
  if (option == kAnnounceOnly) {
    console.message(Severity::kInfo, "This OP only update APROM, not continue\n");
    report_as(board, index, sent);
    return 0;
  }
  console.print("[updating]:\n");
  progress_phase(board, UpdatePhase::kFirmware);
  if (send_chunks(board, length,
                  {"update firmware APROM failed at %dth times\n",
                   "update firmware APROM failed at %dth times[last]\n"}) != 0) {
    return -1;
  }
  // Only a successful reset marks the image as transferred.
  if (reset_target(board, kReset, nullptr, 0) != 0) {
    console.message(Severity::kError, "update firmware reset MCU failed\n");
    return -1;
  }
  sent.transferred = true;
  report_as(board, index, sent);
  return 0;
}

int32_t update_continue(Board& board, uint32_t index, const uint8_t* chunk, uint32_t chunk_size,
                        uint32_t valid) {
  Console& console = board.console();
  // valid may be smaller than chunk_size; bytes past valid are padding.
  if (chunk == nullptr || chunk_size > kChunkBytes || valid > chunk_size) {
    console.message(Severity::kError,
                    "update_continue: a chunk of %u bytes (%u valid) does not fit a frame\n",
                    static_cast<unsigned>(chunk_size), static_cast<unsigned>(valid));
    return -1;
  }
  UpdateState& state = board.update;
  // Counts the whole chunk, padding included; the min below keeps the percentage at or below 100.
  state.progress += chunk_size;
  const std::span<const uint8_t> sent(chunk, chunk_size);
  CommandExchange x;
  if (command_transaction(board, index, sent, x) != TransactionResult::kDone) return -1;
  // The board echoes the chunk from offset 4. Only the valid bytes are compared, so padding may
  // come back different.
  if (!std::equal(sent.begin(), sent.begin() + valid, x.response.begin() + kChunkEcho)) {
    console.message(Severity::kError, "updated data not match!!! \n");
    if (console.verbose()) {
      console.print("update_continue:%d Bytes to MCU\n", static_cast<int>(kFrameBytes));
      hex_dump(board.console(), x.request);
      console.print("update_continue:%d Bytes from MCU\n", static_cast<int>(kFrameBytes));
      hex_dump(board.console(), x.response);
    }
    return -1;
  }
  // A chunk sent on its own ("continue") has no image length behind it: it is all there is.
  const uint32_t length = board.transfer.image_length;
  const uint64_t shown =
      length == 0 ? 100 : uint64_t{std::min(state.progress, length)} * 100 / length;
  // The backspaces erase the previous percentage, so one line is rewritten in place.
  console.print("\b\b\b\b\b\b%2d%%", static_cast<int>(shown));
  progress_percent(board, static_cast<int>(shown));
  // The chunk the board took; a whole transfer reports its own result over it.
  report(board, sent_record(sent, SentRecord::Taken::kSilent));
  return 0;
}

int32_t get_flashmode(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(board, index, {}, x, report_flashmode)) return *done;
  // The mode byte sits at offset 8 of the answer. The return keeps its low two bits: 1 is APROM, 2
  // is LDROM.
  const uint8_t mode = x.response[kFlashModeAt];
  report(board, FlashModeRecord{.mode = mode});
  return mode & 3;
}

int32_t run_ldrom(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  if (write_only(board, index) != 0) return -1;
  report(board, sent_record({}, SentRecord::Taken::kLdromRun));
  return 0;
}

int32_t run_aprom(Board& board, uint32_t index, const uint8_t*, uint32_t) {
  if (write_only(board, index) != 0) return -1;
  report(board, sent_record({}, SentRecord::Taken::kApromRun));
  return 0;
}

namespace {

// Treats every byte given as valid. Counts above 60 are rejected by update_continue.
int32_t run_continue(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                     TargetDescriptor*) {
  return update_continue(board, index, parameters, count, count);
}

}  // namespace

// The four-argument handlers go through common<>. run_continue takes the table's five arguments
// itself and ignores the target descriptor.
std::span<const OperationRow> firmware_operations() {
  static constexpr OperationRow kRows[] = {
      {kUpdateAprom, common<update_firmware>}, {kContinue, run_continue},
      {kRunLdrom, common<run_ldrom>},          {kGetFlashmode, common<get_flashmode>},
      {kRunAprom, common<run_aprom>},
  };
  return kRows;
}

}  // namespace kvx
