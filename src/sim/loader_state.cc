/*
 * Converts the loader's transfer state to and from the loader.bin bytes. A fixed little-endian
 * header is followed by the received bytes. encode_loader_header builds only the header, and
 * encode_loader_state appends the bytes after it. decode_loader_state checks the magic, kind and
 * byte count before rebuilding the state. only_received_more compares a saved header with the
 * current state to tell whether the received count grew while every other field stayed the same.
 */
#include "sim/loader_state.h"

#include "platform/bytes.h"

namespace kvx::sim {

namespace {

// loader.bin: magic, flags, announced length and sum, the targets, then the received bytes.
constexpr std::array<uint8_t, 4> kMagic{'K', 'V', 'L', '1'};
constexpr size_t kValidAt = 4;
constexpr size_t kKindAt = 5;
constexpr size_t kLengthAt = 6;
constexpr size_t kSumAt = 10;
constexpr size_t kReceivedAt = 12;
constexpr size_t kTargetsAt = 16;
constexpr size_t kTargetBytes = 4;
// This must equal kLoaderHeaderBytes, so that encoding and decoding agree on where the received
// bytes start.
constexpr size_t kHeaderBytes = kTargetsAt + kUpdateTargets * kTargetBytes;
static_assert(kHeaderBytes == kLoaderHeaderBytes);

}  // namespace

LoaderHeader encode_loader_header(const LoaderState& s) {
  // Value-initialized, so header bytes not written below stay zero.
  LoaderHeader out{};
  std::span<uint8_t> h(out);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  h[kValidAt] = s.aprom_valid ? 1 : 0;
  h[kKindAt] = static_cast<uint8_t>(s.kind);
  (void)store_le32(h, kLengthAt, s.length);
  (void)store_le16(h, kSumAt, s.sum);
  (void)store_le32(h, kReceivedAt, static_cast<uint32_t>(s.received.size()));
  for (size_t i = 0; i < kUpdateTargets; ++i) {
    const size_t at = kTargetsAt + i * kTargetBytes;
    (void)store_le16(h, at, s.targets[i].device_id);
    h[at + 2] = s.targets[i].revision;
    h[at + 3] = s.targets[i].option;
  }
  return out;
}

std::vector<uint8_t> encode_loader_state(const LoaderState& s) {
  const LoaderHeader header = encode_loader_header(s);
  std::vector<uint8_t> out(kHeaderBytes + s.received.size(), 0);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(s.received.begin(), s.received.end(), out.begin() + kHeaderBytes);
  return out;
}

bool only_received_more(const LoaderHeader& before, const LoaderState& now) {
  if (now.received.size() <= load_le32(before, kReceivedAt)) return false;
  // The current header is rebuilt with the saved count in place of its own, so the comparison
  // covers only the other fields. For example, 100 saved bytes against 164 now with identical
  // targets gives true, while a changed target gives false.
  LoaderHeader header = encode_loader_header(now);
  (void)store_le32(header, kReceivedAt, load_le32(before, kReceivedAt));
  return header == before;
}

bool decode_loader_state(std::span<const uint8_t> bytes, LoaderState* state, std::string* error) {
  // Files shorter than the header or with a different magic are rejected before any field is read.
  if (bytes.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    *error = "not a loader state file";
    return false;
  }
  LoaderState s;
  s.aprom_valid = bytes[kValidAt] != 0;
  const uint8_t kind = bytes[kKindAt];
  // Values above kEeprom are rejected before the cast, so the stored kind is always an enumerator
  // up to kEeprom.
  if (kind > static_cast<uint8_t>(TransferKind::kEeprom)) {
    *error = "unknown transfer kind " + std::to_string(kind);
    return false;
  }
  s.kind = static_cast<TransferKind>(kind);
  s.length = load_le32(bytes, kLengthAt);
  s.sum = load_le16(bytes, kSumAt);
  const uint32_t received = load_le32(bytes, kReceivedAt);
  // The count is capped at kMaxApromImage and must fit in the file. Bytes past it are ignored, and
  // the announced length is not compared with it.
  if (received > kMaxApromImage || bytes.size() < kHeaderBytes + received) {
    *error = "received byte count " + std::to_string(received) + " does not match the file";
    return false;
  }
  for (size_t i = 0; i < kUpdateTargets; ++i) {
    const size_t at = kTargetsAt + i * kTargetBytes;
    s.targets[i] = {load_le16(bytes, at), bytes[at + 2], bytes[at + 3]};
  }
  s.received.assign(bytes.begin() + kHeaderBytes, bytes.begin() + kHeaderBytes + received);
  *state = std::move(s);
  return true;
}

}  // namespace kvx::sim
