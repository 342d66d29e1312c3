#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvx::sim {

/// Largest image the loader takes: the size of the MCU's APROM.
inline constexpr uint32_t kMaxApromImage = 512 * 1024;
inline constexpr size_t kUpdateTargets = 8;

/// What a chunked transfer in progress is filling.
enum class TransferKind : uint8_t { kNone = 0, kAprom = 1, kDataFlash = 2, kEeprom = 3 };

/// An update target the board has been told about (SET UPDATE TARGET).
struct UpdateTarget {
  uint16_t device_id = 0;
  uint8_t revision = 0;
  uint8_t option = 0;
  bool operator==(const UpdateTarget&) const = default;
};

/// The board's transfer state (the board directory's loader.bin): whether its APROM holds a
/// complete application, the transfer under way and the chunks received so far, and the update
/// targets. A board without the file has a good application and nothing under way.
struct LoaderState {
  bool aprom_valid = true;
  TransferKind kind = TransferKind::kNone;
  uint32_t length = 0;  // announced image length
  uint16_t sum = 0;     // announced 16-bit byte sum
  std::vector<uint8_t> received;
  std::array<UpdateTarget, kUpdateTargets> targets{};
  bool operator==(const LoaderState&) const = default;
};

/// loader.bin: a header of kLoaderHeaderBytes (flags, announced length and sum, the count of
/// bytes received, the targets), then the bytes received. A chunk is added in place: its bytes
/// after the received ones, then the count. Bytes past the count are a chunk whose count a writer
/// killed in between never wrote: not received, as a frame that never reached the MCU.
inline constexpr size_t kLoaderHeaderBytes = 48;
using LoaderHeader = std::array<uint8_t, kLoaderHeaderBytes>;

std::vector<uint8_t> encode_loader_state(const LoaderState& state);
LoaderHeader encode_loader_header(const LoaderState& state);
[[nodiscard]] bool decode_loader_state(std::span<const uint8_t> bytes, LoaderState* state,
                                       std::string* error);
/// Whether `now` differs from the state `before` was encoded from only by bytes received after
/// the ones it had (the loader changes what it received only by adding a chunk or by starting
/// over, which changes the header or shrinks the count).
[[nodiscard]] bool only_received_more(const LoaderHeader& before, const LoaderState& now);

/// Where an APROM image keeps its version: "KVFW", the major number, then six minor digit
/// bytes, as the firmware version query answers them.
inline constexpr size_t kVersionRecordAt = 0x200;
inline constexpr std::array<uint8_t, 4> kVersionMagic{'K', 'V', 'F', 'W'};
inline constexpr size_t kVersionRecordBytes = 4 + 1 + 6;

}  // namespace kvx::sim
