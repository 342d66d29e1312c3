#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

inline constexpr uint32_t kApplicationDeviceId = 0x05121F3D;
/// What a board reports while its loader runs, as after an interrupted upgrade.
inline constexpr uint32_t kInterruptedDeviceId = 0x00011F3D;
/// The version of the compiled-in APROM image, in the firmware version query's form.
inline constexpr uint32_t kNewFirmwareVersion = 0x010406;

inline constexpr uint32_t kChunkBytes = 60;
/// First parameter byte that stops a transfer after its announcement.
inline constexpr uint8_t kAnnounceOnly = 100;

/// Starts a phase: the hook hears of it, and later percents belong to it.
void progress_phase(Board& board, UpdatePhase phase);
/// How far the current phase is.
void progress_percent(Board& board, int percent);

/// Messages of one chunked transfer's failures: "%dth times" and the final chunk's "[last]" form.
struct ChunkMessages {
  const char* failed;
  const char* failed_last;
};

/// Sends the first `length` bytes of the transfer buffer in 60-byte chunks through
/// update_continue: a pause after each full chunk, a zero-padded final chunk. 0 or -1.
int32_t send_chunks(Board& board, uint32_t length, const ChunkMessages& messages);

/// What the firmware check makes of a board's device ID and version against an image's version.
enum class FirmwareVerdict : uint8_t {
  kUpgrade,      // the image is newer
  kSameVersion,  // the image's own version: sent again
  kInterrupted,  // the loader answers: an earlier transfer stopped half-way, sent anyway
  kOlder,        // the board runs a newer version: refused
  kOtherDevice,  // not the device the image is for: refused
};
[[nodiscard]] FirmwareVerdict firmware_verdict(uint32_t device_id, uint32_t version,
                                               uint32_t new_version, uint32_t expected_device_id);

int32_t check_firmware_version(Board& board, uint32_t new_version, uint32_t expected_device_id);
int32_t update_firmware(Board& board, uint32_t index, const uint8_t* parameters, uint32_t length);
int32_t update_continue(Board& board, uint32_t index, const uint8_t* chunk, uint32_t chunk_size,
                        uint32_t valid);
int32_t get_flashmode(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_ldrom(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_aprom(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (the firmware update and the MCU's modes).
std::span<const OperationRow> firmware_operations();

}  // namespace kvx
