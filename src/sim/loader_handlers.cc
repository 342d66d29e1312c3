#include <algorithm>

#include "platform/bytes.h"
#include "sim/mcu_routes.h"

namespace kvx::sim {

namespace {

// Asked in either mode, answered by each as itself.
constexpr McuCommand kGetFlashMode{kGroupBoard, 0xCA, "GET FLASHMODE"};

// Request payloads (frame offsets).
constexpr size_t kAnnounceLength = 4;  // UPDATE_APROM and UPDATE DATA FLASH: u32 big-endian
constexpr size_t kAnnounceSum = 8;     // u32 big-endian holding the 16-bit sum
constexpr size_t kPieceFirst = 4;      // GET DATA FLASH: first and last offset, u32 big-endian
constexpr size_t kPieceLast = 8;
constexpr size_t kTargetDeviceId = 4;  // SET UPDATE TARGET
constexpr size_t kTargetRevision = 6;
constexpr size_t kTargetOption = 7;
constexpr size_t kTargetLength = 8;
constexpr size_t kTargetSum = 12;
constexpr size_t kChunkAt = 4;  // CONTINUE: the chunk, echoed in the answer at the same place
constexpr size_t kChunkBytes = kFrameSize - kChunkAt;

// Answers.
constexpr size_t kFlashModeAt = 8;
constexpr uint8_t kInAprom = 1;
constexpr uint8_t kInLdrom = 2;
constexpr size_t kDeviceIdAt = 8;
constexpr size_t kPcbHi = 12;
constexpr size_t kPcbLo = 13;
constexpr size_t kRevision = 14;
constexpr size_t kFwMajor = 8;
constexpr size_t kFwDigitsAt = 9;
constexpr size_t kTargetsAt = 8;

constexpr uint32_t kLoaderDeviceId = 0x00011F3D;
constexpr uint8_t kTargetEeprom = 0x10;
constexpr uint8_t kTargetAprom = 0x02;

uint16_t byte_sum(std::span<const uint8_t> bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

void set_mode(McuContext& c, McuMode mode) {
  if (c.board.info.mode == mode) return;
  c.board.info.mode = mode;
  c.info_changed = true;
}

// A restart of the MCU drops whatever transfer was under way.
void drop_transfer(McuContext& c) {
  LoaderState& l = c.board.loader;
  if (l.kind == TransferKind::kNone && l.received.empty()) return;
  l.kind = TransferKind::kNone;
  l.length = 0;
  l.sum = 0;
  l.received.clear();
  c.loader_changed = true;
}

void begin_transfer(McuContext& c, TransferKind kind, uint32_t length, uint16_t sum) {
  LoaderState& l = c.board.loader;
  l.kind = kind;
  l.length = length;
  l.sum = sum;
  l.received.clear();
  c.loader_changed = true;
}

bool transfer_complete(const LoaderState& l) {
  return l.kind != TransferKind::kNone && l.received.size() == l.length &&
         byte_sum(l.received) == l.sum;
}

// The new application reports the version its image carries; an image without a version
// record reports 0.00.
void install_application(McuContext& c) {
  LoaderState& l = c.board.loader;
  BoardInfo& info = c.board.info;
  const std::span<const uint8_t> image(l.received);
  info.fw_major = 0;
  info.fw_digits.fill(0);
  if (image.size() >= kVersionRecordAt + kVersionRecordBytes &&
      std::equal(kVersionMagic.begin(), kVersionMagic.end(), image.begin() + kVersionRecordAt)) {
    const size_t at = kVersionRecordAt + kVersionMagic.size();
    info.fw_major = image[at];
    std::copy_n(image.begin() + at + 1, info.fw_digits.size(), info.fw_digits.begin());
  }
  info.fw_length = l.length;
  mirror_firmware_info(c.board);
  l.aprom_valid = true;
  c.info_changed = true;
  c.image_changed = true;
  drop_transfer(c);
  c.loader_changed = true;
}

// CONTINUE has no status word: the chunk is echoed from offset 4 when the transfer takes it.
void answer_chunk(McuContext& c) {
  LoaderState& l = c.board.loader;
  if (l.kind == TransferKind::kNone || l.received.size() >= l.length) return;
  const size_t take = std::min<size_t>(kChunkBytes, l.length - l.received.size());
  l.received.insert(l.received.end(), c.request.begin() + kChunkAt,
                    c.request.begin() + kChunkAt + take);
  c.loader_changed = true;
  std::copy_n(c.request.begin() + kChunkAt, kChunkBytes, c.response.begin() + kChunkAt);
  if (l.received.size() < l.length) return;
  // The application commits a finished data flash image; the loader waits for RESET.
  if (l.kind == TransferKind::kDataFlash) {
    if (transfer_complete(l)) {
      std::copy(l.received.begin(), l.received.end(), c.board.image.begin());
      c.image_changed = true;
    }
    drop_transfer(c);
  } else if (l.kind == TransferKind::kEeprom) {
    drop_transfer(c);
  }
}

uint32_t announce(McuContext& c, TransferKind kind, uint32_t max_length) {
  const uint32_t length = load_be32(c.request, kAnnounceLength);
  const uint32_t sum = load_be32(c.request, kAnnounceSum);
  if (length == 0 || length > max_length || sum > 0xFFFF) return kStatusError;
  begin_transfer(c, kind, length, static_cast<uint16_t>(sum));
  return kStatusOk;
}

// A CONTINUE chunk, in either mode: answered with the echo and the chunk, no status word.
uint32_t handle_continue(McuContext& c) {
  answer_chunk(c);
  (void)store_be16(c.response, kRspEcho, frame_sum(c.request));
  c.raw_answer = true;
  return kStatusOk;
}

uint32_t loader_get_flashmode(McuContext& c) {
  c.response[kFlashModeAt] = kInLdrom;
  return kStatusOk;
}

uint32_t loader_device_id(McuContext& c) {
  (void)store_be32(c.response, kDeviceIdAt, kLoaderDeviceId);
  c.response[kPcbHi] = c.board.info.pcb_hi;
  c.response[kPcbLo] = c.board.info.pcb_lo;
  c.response[kRevision] = c.board.info.revision;
  return kStatusOk;
}

uint32_t loader_fw_version(McuContext& c) {
  if (c.board.loader.aprom_valid) {
    c.response[kFwMajor] = c.board.info.fw_major;
    std::copy(c.board.info.fw_digits.begin(), c.board.info.fw_digits.end(),
              c.response.begin() + kFwDigitsAt);
  }
  return kStatusOk;
}

uint32_t loader_run_ldrom(McuContext& c) {
  drop_transfer(c);
  return kStatusOk;
}

// RUN APROM and RESET: a complete new application is installed, and a valid one started.
uint32_t loader_start_application(McuContext& c) {
  LoaderState& l = c.board.loader;
  if (l.kind == TransferKind::kAprom && transfer_complete(l)) install_application(c);
  drop_transfer(c);
  if (l.aprom_valid) set_mode(c, McuMode::kApplication);
  return kStatusOk;
}

uint32_t loader_update_aprom(McuContext& c) {
  LoaderState& l = c.board.loader;
  const uint32_t status = announce(c, TransferKind::kAprom, kMaxApromImage);
  if (status == kStatusOk && l.aprom_valid) {
    l.aprom_valid = false;  // the loader erases the application before taking the new one
  }
  return status;
}

uint32_t handle_get_flashmode(McuContext& c) {
  c.response[kFlashModeAt] = kInAprom;
  return kStatusOk;
}

uint32_t handle_run_ldrom(McuContext& c) {
  drop_transfer(c);
  set_mode(c, McuMode::kLoader);
  return kStatusOk;
}

uint32_t handle_restart(McuContext& c) {
  drop_transfer(c);
  return kStatusOk;
}

uint32_t handle_get_dataflash(McuContext& c) {
  const uint32_t first = load_be32(c.request, kPieceFirst);
  const uint32_t last = load_be32(c.request, kPieceLast);
  if (first > last || last >= c.board.image.size() || last - first + 1 > kFrameSize - kRspPayload) {
    return kStatusError;
  }
  std::copy(c.board.image.begin() + first, c.board.image.begin() + last + 1,
            c.response.begin() + kRspPayload);
  return kStatusOk;
}

uint32_t handle_update_dataflash(McuContext& c) {
  return announce(c, TransferKind::kDataFlash, static_cast<uint32_t>(c.board.image.size()));
}

uint32_t handle_set_update_target(McuContext& c) {
  const UpdateTarget target{load_be16(c.request, kTargetDeviceId), c.request[kTargetRevision],
                            c.request[kTargetOption]};
  LoaderState& l = c.board.loader;
  auto slot = std::find_if(l.targets.begin(), l.targets.end(),
                           [&](const UpdateTarget& t) { return t.device_id == target.device_id; });
  if (slot == l.targets.end()) {
    slot = std::find(l.targets.begin(), l.targets.end(), UpdateTarget{});
  }
  if (slot == l.targets.end()) return kStatusError;
  *slot = target;
  c.loader_changed = true;
  const uint32_t length = load_be32(c.request, kTargetLength);
  const uint32_t sum = load_be32(c.request, kTargetSum);
  if ((target.option & kTargetEeprom) && !(target.option & kTargetAprom)) {
    if (length == 0 || length > kMaxApromImage || sum > 0xFFFF) return kStatusError;
    begin_transfer(c, TransferKind::kEeprom, length, static_cast<uint16_t>(sum));
  }
  return kStatusOk;
}

uint32_t handle_get_update_target(McuContext& c) {
  for (size_t k = 0; k < kUpdateTargets; ++k) {
    const UpdateTarget& t = c.board.loader.targets[k];
    const size_t at = kTargetsAt + 4 * k;
    (void)store_be16(c.response, at, t.device_id);
    c.response[at + 2] = t.revision;
    c.response[at + 3] = t.option;
  }
  return kStatusOk;
}

// The application's side of updates: modes, transfers, data flash pieces and targets.
// clang-format off
constexpr McuRoute kUpdateRoutes[] = {
    {kGetFlashMode, handle_get_flashmode},
    {cmd::kRunLdrom, handle_run_ldrom},
    {cmd::kRunAprom, handle_restart},
    {cmd::kReset, handle_restart},
    {cmd::kContinue, handle_continue},
    {cmd::kGetDataFlash, handle_get_dataflash},
    {cmd::kUpdateDataFlash, handle_update_dataflash},
    {{kGroupBoard, 0xA7, "SET UPDATE TARGET"}, handle_set_update_target},
    {{kGroupBoard, 0xA8, "GET UPDATE TARGET"}, handle_get_update_target},
};
// clang-format on
static_assert(routes_unique(kUpdateRoutes));

// The loader's whole table: enough to identify itself, take a new application and start it.
// clang-format off
constexpr McuRoute kLoaderRoutes[] = {
    {kGetFlashMode, loader_get_flashmode},
    {cmd::kDeviceId, loader_device_id},
    {cmd::kFwVersion, loader_fw_version},
    {cmd::kRunLdrom, loader_run_ldrom},
    {cmd::kRunAprom, loader_start_application},
    {cmd::kReset, loader_start_application},
    {{kGroupBoard, 0xA0, "UPDATE_APROM"}, loader_update_aprom},
    {cmd::kContinue, handle_continue},
};
// clang-format on
static_assert(routes_unique(kLoaderRoutes));

}  // namespace

RouteTable update_routes() {
  return kUpdateRoutes;
}

RouteTable loader_routes() {
  return kLoaderRoutes;
}

}  // namespace kvx::sim
