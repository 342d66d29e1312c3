#pragma once

#include <cstdint>
#include <span>

namespace kvx {

inline constexpr uint32_t kApplicationDeviceId = 0x05121F3D;
/// What a board reports while its loader runs, as after an interrupted upgrade.
inline constexpr uint32_t kInterruptedDeviceId = 0x00011F3D;
/// The version of the compiled-in APROM image, in the firmware version query's form.
inline constexpr uint32_t kNewFirmwareVersion = 0x010406;

inline constexpr uint32_t kChunkBytes = 60;
/// First parameter byte that stops a transfer after its announcement.
inline constexpr uint8_t kAnnounceOnly = 100;

/// Phases of the upgrade steps that tell how far they are.
enum class UpdatePhase : uint8_t {
  kLoader,           // switching the MCU into its loader
  kFirmware,         // sending the firmware image
  kDataflashRead,    // reading the board's data flash image
  kDataflashWrite,   // sending the new data flash image
  kDataflashVerify,  // reading it back
};

/// Where the steps report their phase and percent besides what they print: a caller that shows
/// progress its own way (a board's live line in a rack upgrade) sets it. Percent -1: the phase
/// has just begun.
struct ProgressHook {
  void (*report)(void* context, UpdatePhase phase, int percent) = nullptr;
  void* context = nullptr;
};

/// Transfer progress and what the last upgrade steps found, one per thread, as the channel is.
struct UpdateState {
  uint32_t progress = 0;          // bytes handed to update_continue since the transfer began
  bool readback_differs = false;  // the last data flash update read back other bytes
  // What the last firmware version check read from the board (both queries answered).
  bool board_checked = false;
  uint32_t board_device_id = 0;
  uint32_t board_version = 0;
  UpdatePhase phase = UpdatePhase::kFirmware;  // the phase later percents belong to
  ProgressHook progress_hook;
  void reset() { *this = {}; }
};
UpdateState& update_state();

/// Starts a phase: the hook hears of it, and later percents belong to it.
void progress_phase(UpdatePhase phase);
/// How far the current phase is.
void progress_percent(int percent);

/// Messages of one chunked transfer's failures: "%dth times" and the final chunk's "[last]" form.
struct ChunkMessages {
  const char* failed;
  const char* failed_last;
};

/// Sends the first `length` bytes of the transfer buffer in 60-byte chunks through
/// update_continue: a pause after each full chunk, a zero-padded final chunk. 0 or -1.
int32_t send_chunks(uint32_t handle, uint32_t length, const ChunkMessages& messages);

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

int32_t check_firmware_version(uint32_t handle, uint32_t new_version, uint32_t expected_device_id);
int32_t update_firmware(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t length);
int32_t update_continue(uint32_t handle, uint32_t index, const uint8_t* chunk, uint32_t chunk_size,
                        uint32_t valid);
int32_t get_flashmode(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_ldrom(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_aprom(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
