#include "update/firmware_update.h"

#include <algorithm>
#include <array>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/verbose.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

constexpr uint32_t kModeSwitchPauseMs = 10000;
constexpr uint32_t kChunkPauseMs = 100;

// UPDATE_APROM payload: image length and image sum, both u32 big-endian.
constexpr size_t kAnnounceLength = 0;
constexpr size_t kAnnounceSum = 4;
constexpr size_t kAnnounceBytes = 8;

// GET FLASHMODE answer.
constexpr size_t kFlashModeAt = 8;
constexpr uint8_t kFlashModeAprom = 1;
constexpr uint8_t kFlashModeLdrom = 2;
static_assert(kFlashModeAprom == FlashModeRecord::kAprom &&
              kFlashModeLdrom == FlashModeRecord::kLdrom);

// CONTINUE echoes the chunk from offset 4, where other answers keep their status word.
constexpr size_t kChunkEcho = 4;
static_assert(kChunkEcho + kChunkBytes == kFrameBytes);
static_assert(kChunkBytes == kReqPayloadRoom);

const char* status_word(uint32_t status) {
  return not_supported_or_error(status, kNotSupportCaps);
}

void report_update_configure(uint32_t index, const CommandExchange& x) {
  status_message(index, "update configure:%s\n", status_word(x.status));
}

void report_flashmode(uint32_t index, const CommandExchange& x) {
  status_message(index, "%s:\n", status_word(x.status));
}

// The three write-only commands: the MCU restarts and cannot answer, so only the write counts.
int32_t write_only(uint32_t handle, uint32_t index) {
  CommandExchange x;
  return command_transaction(handle, index, {}, x) == TransactionResult::kDone ? 0 : -1;
}

}  // namespace

UpdateState& update_state() {
  static thread_local UpdateState state;
  return state;
}

void progress_phase(UpdatePhase phase) {
  UpdateState& state = update_state();
  state.phase = phase;
  if (state.progress_hook.report != nullptr) {
    state.progress_hook.report(state.progress_hook.context, phase, -1);
  }
}

void progress_percent(int percent) {
  const UpdateState& state = update_state();
  if (state.progress_hook.report != nullptr) {
    state.progress_hook.report(state.progress_hook.context, state.phase, percent);
  }
}

int32_t send_chunks(uint32_t handle, uint32_t length, const ChunkMessages& messages) {
  TransferState& transfer = transfer_state();
  if (length > transfer.buffer.size()) {
    console_message(Severity::kError,
                    "image of %u bytes does not fit the %zu-byte transfer buffer\n",
                    static_cast<unsigned>(length), transfer.buffer.size());
    return -1;
  }
  update_state().progress = 0;
  const uint32_t full = length / kChunkBytes;
  const uint32_t rest = length % kChunkBytes;
  for (uint32_t i = 0; i < full; ++i) {
    if (update_continue(handle, kContinue, transfer.buffer.data() + i * kChunkBytes, kChunkBytes,
                        kChunkBytes) != 0) {
      console_message(Severity::kError, messages.failed, static_cast<int>(i));
      return -1;
    }
    channel_port().sleep_ms(kChunkPauseMs);
  }
  if (rest != 0) {
    // The final chunk goes out zero-padded; it is padded here rather than in the buffer, whose
    // end it may reach.
    std::array<uint8_t, kChunkBytes> last{};
    std::copy_n(transfer.buffer.begin() + full * kChunkBytes, rest, last.begin());
    if (update_continue(handle, kContinue, last.data(), kChunkBytes, rest) != 0) {
      console_message(Severity::kError, messages.failed_last, static_cast<int>(full));
      return -1;
    }
  }
  console_printf("\n");
  return 0;
}

FirmwareVerdict firmware_verdict(uint32_t device_id, uint32_t version, uint32_t new_version,
                                 uint32_t expected_device_id) {
  if (device_id != expected_device_id) {
    return device_id == kInterruptedDeviceId ? FirmwareVerdict::kInterrupted
                                             : FirmwareVerdict::kOtherDevice;
  }
  if (new_version < version) return FirmwareVerdict::kOlder;
  return new_version == version ? FirmwareVerdict::kSameVersion : FirmwareVerdict::kUpgrade;
}

int32_t check_firmware_version(uint32_t handle, uint32_t new_version, uint32_t expected_device_id) {
  uint32_t device_id = 0;
  const int32_t id_rc = query_device_id(handle, device_id);
  if (id_rc != 0) {
    console_printf("CANT get device ID![%d]\n", id_rc);
    return -1;
  }
  uint32_t version = 0;
  const int32_t version_rc = query_firmware_version(handle, version);
  if (version_rc != 0) {
    console_printf("CANT get firmware version![%d]\n", version_rc);
    return -1;
  }
  UpdateState& state = update_state();
  state.board_checked = true;
  state.board_device_id = device_id;
  state.board_version = version;
  switch (firmware_verdict(device_id, version, new_version, expected_device_id)) {
    case FirmwareVerdict::kInterrupted:
      console_printf("Last time upgrade interrupted, anyway do upgrade!\n");
      return 0;
    case FirmwareVerdict::kOtherDevice:
      console_message(Severity::kError, "ID not match!\n");
      return -2;
    case FirmwareVerdict::kOlder:
      console_printf("NO need upgrade to an older version!\n");
      return -2;
    case FirmwareVerdict::kSameVersion:
      console_printf("Same version!\n");
      break;
    case FirmwareVerdict::kUpgrade:
      break;
  }
  console_printf("firmware version: %08x  ===> %08x\n", version, new_version);
  return 0;
}

int32_t update_firmware(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t length) {
  const TransferState& transfer = transfer_state();
  if (length > transfer.buffer.size()) {
    console_message(Severity::kError,
                    "image of %u bytes does not fit the %zu-byte transfer buffer\n",
                    static_cast<unsigned>(length), transfer.buffer.size());
    return -1;
  }
  const uint8_t option = parameters != nullptr ? parameters[0] : 0;
  DriverPort& port = channel_port();

  progress_phase(UpdatePhase::kLoader);
  (void)get_flashmode(handle, kGetFlashmode, nullptr, 0);
  if (run_ldrom(handle, kRunLdrom, nullptr, 0) != 0) {
    console_message(Severity::kError, "[1]can not run ldrom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);
  if (run_aprom(handle, kRunAprom, nullptr, 0) != 0) {
    console_message(Severity::kError, "[2]can not run aprom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);
  if (run_ldrom(handle, kRunLdrom, nullptr, 0) != 0) {
    console_message(Severity::kError, "[3]can not run ldrom, can NOT continue update\n");
    return -1;
  }
  port.sleep_ms(kModeSwitchPauseMs);

  ImageTransferRecord sent{ImageTransferRecord::Target::kAprom, transfer.file, length,
                           frame_checksum(std::span<const uint8_t>(transfer.buffer).first(length))};
  std::array<uint8_t, kAnnounceBytes> announce{};
  (void)store_be32(announce, kAnnounceLength, length);
  (void)store_be32(announce, kAnnounceSum, sent.byte_sum);
  CommandExchange x;
  if (auto done = run_exchange(handle, index, announce, x, report_update_configure)) return *done;

  if (option == kAnnounceOnly) {
    console_message(Severity::kInfo, "This OP only update APROM, not continue\n");
    report_as(index, sent);
    return 0;
  }
  console_printf("[updating]:\n");
  progress_phase(UpdatePhase::kFirmware);
  if (send_chunks(handle, length,
                  {"update firmware APROM failed at %dth times\n",
                   "update firmware APROM failed at %dth times[last]\n"}) != 0) {
    return -1;
  }
  if (reset_target(handle, kReset, nullptr, 0) != 0) {
    console_message(Severity::kError, "update firmware reset MCU failed\n");
    return -1;
  }
  sent.transferred = true;
  report_as(index, sent);
  return 0;
}

int32_t update_continue(uint32_t handle, uint32_t index, const uint8_t* chunk, uint32_t chunk_size,
                        uint32_t valid) {
  if (chunk == nullptr || chunk_size > kChunkBytes || valid > chunk_size) {
    console_message(Severity::kError,
                    "update_continue: a chunk of %u bytes (%u valid) does not fit a frame\n",
                    static_cast<unsigned>(chunk_size), static_cast<unsigned>(valid));
    return -1;
  }
  UpdateState& state = update_state();
  state.progress += chunk_size;
  const std::span<const uint8_t> sent(chunk, chunk_size);
  CommandExchange x;
  if (command_transaction(handle, index, sent, x) != TransactionResult::kDone) return -1;
  if (!std::equal(sent.begin(), sent.begin() + valid, x.response.begin() + kChunkEcho)) {
    console_message(Severity::kError, "updated data not match!!! \n");
    if (verbose()) {
      console_printf("update_continue:%d Bytes to MCU\n", static_cast<int>(kFrameBytes));
      hex_dump(x.request);
      console_printf("update_continue:%d Bytes from MCU\n", static_cast<int>(kFrameBytes));
      hex_dump(x.response);
    }
    return -1;
  }
  // A chunk sent on its own ("continue") has no image length behind it: it is all there is.
  const uint32_t length = transfer_state().image_length;
  const uint64_t shown =
      length == 0 ? 100 : uint64_t{std::min(state.progress, length)} * 100 / length;
  console_printf("\b\b\b\b\b\b%2d%%", static_cast<int>(shown));
  progress_percent(static_cast<int>(shown));
  // The chunk the board took; a whole transfer reports its own result over it.
  report(sent_record(sent, ""));
  return 0;
}

int32_t get_flashmode(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  CommandExchange x;
  if (auto done = run_exchange(handle, index, {}, x, report_flashmode)) return *done;
  const uint8_t mode = x.response[kFlashModeAt];
  report(FlashModeRecord{.mode = mode});
  return mode & 3;
}

int32_t run_ldrom(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  if (write_only(handle, index) != 0) return -1;
  report(sent_record({}, "[RUN LDROM] OK\n"));
  return 0;
}

int32_t run_aprom(uint32_t handle, uint32_t index, const uint8_t*, uint32_t) {
  if (write_only(handle, index) != 0) return -1;
  report(sent_record({}, "[RUN APROM] OK\n"));
  return 0;
}

}  // namespace kvx
