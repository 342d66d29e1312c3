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

/// Process-wide transfer progress and what the last upgrade steps found.
struct UpdateState {
  uint32_t progress = 0;          // bytes handed to update_continue since the transfer began
  bool readback_differs = false;  // the last data flash update read back other bytes
  void reset() { *this = {}; }
};
UpdateState& update_state();

/// Messages of one chunked transfer's failures: "%dth times" and the final chunk's "[last]" form.
struct ChunkMessages {
  const char* failed;
  const char* failed_last;
};

/// Sends the first `length` bytes of the transfer buffer in 60-byte chunks through
/// update_continue: a pause after each full chunk, a zero-padded final chunk. 0 or -1.
int32_t send_chunks(uint32_t handle, uint32_t length, const ChunkMessages& messages);

int32_t check_firmware_version(uint32_t handle, uint32_t new_version, uint32_t expected_device_id);
int32_t update_firmware(uint32_t handle, uint32_t index, const uint8_t* parameters,
                        uint32_t length);
int32_t update_continue(uint32_t handle, uint32_t index, const uint8_t* chunk, uint32_t chunk_size,
                        uint32_t valid);
int32_t get_flashmode(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_ldrom(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t run_aprom(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count);

}  // namespace kvx
