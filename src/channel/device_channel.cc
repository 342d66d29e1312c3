/*
 * Carries a board's messages through the I2C pass-through transactions of a driver port. Each
 * message is placed into a zeroed 255-byte request buffer after a header whose layout, legacy or
 * extended, comes from `link.extended`, which `probe_driver_version` sets. `drv_read_write` holds
 * the board's exchange lock while it writes the frame, pauses, sends a read request and copies the
 * kept bytes. `drv_read` sends only the read. Every call checks the device type first, and
 * failures return negative codes after printing a console message.
 */
#include "channel/device_channel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "channel/hex_dump.h"
#include "channel/passthrough.h"
#include "channel/probe_command.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/verbose.h"

namespace kvx {

namespace {

using PassThroughBuffer = std::array<uint8_t, kPassThroughSize>;
// The extended data area ends exactly at the buffer's end, and the legacy one starts no later, so
// a message of kMaxMessageSize bytes always fits after either header.
static_assert(kExtData + kMaxMessageSize == kPassThroughSize);
static_assert(kLegacyData + kMaxMessageSize <= kPassThroughSize);

// Parameter 0 and nothing after it: the echo is the sum of group and code.
constexpr std::array<uint8_t, 4> kProbeFrame = {kProbeGroup, kProbeCode, 0x00, 0x00};
// The probe accepts the extended layout only when the answer's echo equals this value and its
// status is zero.
constexpr uint16_t kProbeEcho = kProbeGroup + kProbeCode;
constexpr uint32_t kProbeSettleMs = 200;

// One request and one response buffer per call; `clear()` zeroes both before a read, so answer
// bytes past what the driver delivered read as zero.
struct Buffers {
  PassThroughBuffer request{};
  PassThroughBuffer response{};
  void clear() {
    request.fill(0);
    response.fill(0);
  }
};

// Zeroes the whole buffer first, so unused header fields and every byte after the frame are zero.
// An empty frame (a read request) leaves the data area all zero. Callers keep `frame` at or below
// kMaxMessageSize; no bound is checked here.
void build_request(PassThroughBuffer& b, bool extended, uint8_t enclosure, uint8_t length,
                   uint8_t direction, std::span<const uint8_t> frame) {
  b.fill(0);
  size_t data = kLegacyData;
  if (extended) {
    b[kExtController] = 0;
    b[kExtDeviceType] = static_cast<uint8_t>(kBuiltinI2cDevice);
    b[kExtEnclosure] = enclosure;
    b[kExtLength] = length;
    b[kExtDirection] = direction;
    data = kExtData;
  } else {
    b[kLegacyController] = 0;
    b[kLegacyLength] = length;
    b[kLegacyDirection] = direction;
  }
  std::copy(frame.begin(), frame.end(), b.begin() + static_cast<std::ptrdiff_t>(data));
}

// Prints the heading with `name`, then the first kTraceBytes bytes of the buffer.
void trace_buffer(const char* heading_format, const char* name, const PassThroughBuffer& b) {
  console_printf(heading_format, name);
  hex_dump(std::span<const uint8_t>(b).first(kTraceBytes));
}

// The request's secret bytes, if any, stay masked.
void trace_request(const BoardLink& link, const char* name, const PassThroughBuffer& b) {
  console_printf("%s sending command:\n", name);
  // `secret_from` counts from the frame's start, so the layout's data offset is added to mask the
  // right buffer bytes.
  const size_t data = link.extended != 0 ? kExtData : kLegacyData;
  hex_dump(std::span<const uint8_t>(b).first(kTraceBytes), data + link.secret_from,
           link.secret_length);
}

// A frame travels as a whole zero-filled 64-byte frame; a longer message with its own length.
uint8_t transfer_length(uint32_t length) {
  // Examples: a 4-byte request gives kFrameTransferLength, while 76 gives 76 and 248 gives 248.
  // Callers cap `length` at kMaxMessageSize, which fits the byte.
  return static_cast<uint8_t>(std::max<uint32_t>(kFrameTransferLength, length));
}

// Only kBuiltinI2cDevice passes; any other type prints the operation's name and fails.
[[nodiscard]] bool known_type(uint32_t device_type, const char* operation) {
  if (device_type == kBuiltinI2cDevice) return true;
  console_message(Severity::kError, "UNKNOWN Device type:%s\n", operation);
  return false;
}

// The driver port caps `returned` at the pass-through buffer size.
[[nodiscard]] int run(BoardLink& link, Buffers& b, uint32_t* returned) {
  return link.driver().i2c_transaction(b.request, b.response, returned);
}

// Holds a board's exchange lock from a frame's write to the read of its answer.
class ExchangeHold {
 public:
  // Waits up to kExchangeLockTimeoutMs. Only kHeld sets `held_`; kBusy and kFailed print why, so
  // the caller just checks `held()` and returns before sending anything.
  ExchangeHold(DriverPort& port, const char* name, uint8_t enclosure)
      : port_(port), enclosure_(enclosure) {
    std::string error;
    switch (port_.lock_exchange(enclosure, kExchangeLockTimeoutMs, &error)) {
      case ExchangeLock::kHeld:
        held_ = true;
        break;
      case ExchangeLock::kBusy:
        console_message(Severity::kError, "%s: another kvx process holds the board (waited %u s)\n",
                        name, static_cast<unsigned>(kExchangeLockTimeoutMs / 1000));
        break;
      case ExchangeLock::kFailed:
        console_message(Severity::kError, "%s: %s\n", name, error.c_str());
        break;
    }
  }
  // Unlocks only a lock actually taken, so a refused lock leaves nothing to release.
  ~ExchangeHold() {
    if (held_) port_.unlock_exchange(enclosure_);
  }
  // Copies are deleted so the unlock runs exactly once.
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;
  bool held() const { return held_; }

 private:
  DriverPort& port_;
  uint8_t enclosure_;
  bool held_ = false;
};

}  // namespace

// The type is stored before it is checked, so an unknown type stays in the link and later calls
// fail until a reopen with the built-in type. The trace flag is copied from verbose here and in
// the probe only.
int32_t drv_open_device(BoardLink& link, uint32_t device_type) {
  link.trace = verbose() ? 1 : 0;
  link.device_type = device_type;
  if (!known_type(device_type, "drv_open_device")) return -1;
  if (link.driver().version() == 0) {
    console_message(Severity::kWarning, "kvx_get_version() fail!\n");
    return -1;
  }
  return 0;
}

void drv_close_device(BoardLink&) {}

uint32_t drv_get_device_type(const BoardLink& link) {
  return link.device_type;
}

// Either `settle_delay` or its value may be zero, and then kDefaultSettleDelayMs applies. A
// `response_length` of 0 makes the exchange write-only, and `response` may then be null.
int32_t drv_read_write(BoardLink& link, uint32_t request_length, const uint8_t* request,
                       uint32_t response_length, uint8_t* response, const uint16_t* settle_delay) {
  static constexpr const char* kName = "drv_read_write";
  // Reset first, so any failure leaves 0 here.
  link.read_count = 0;
  uint32_t delay = settle_delay ? *settle_delay : 0;
  if (delay == 0) delay = kDefaultSettleDelayMs;
  Buffers b;
  if (!known_type(link.device_type, kName)) return -1;
  // Request 1 to 248 bytes and non-null; response at most 248 bytes, and its buffer is needed only
  // when bytes are kept.
  if (request == nullptr || request_length == 0 || request_length > kMaxMessageSize ||
      response_length > kMaxMessageSize || (response_length != 0 && response == nullptr)) {
    console_message(Severity::kError, "%s bad length: request %u, response %u\n", kName,
                    static_cast<unsigned>(request_length), static_cast<unsigned>(response_length));
    return -1;
  }
  const bool extended = link.extended != 0;
  // The legacy request carries no enclosure, so it locks board 0.
  ExchangeHold hold(link.driver(), kName, extended ? link.enclosure_id : 0);
  if (!hold.held()) return -1;
  // The extended layout always carries a whole zero-filled frame; the cleared buffer does the
  // same for the legacy one.
  build_request(b.request, extended, link.enclosure_id, transfer_length(request_length),
                kDirectionWrite, std::span<const uint8_t>(request, request_length));
  if (link.trace) trace_request(link, kName, b.request);
  uint32_t returned = 0;
  if (run(link, b, &returned) != 0) {
    console_message(Severity::kError, "%s Failed to perform I2C transaction[W].\n", kName);
    return -1;
  }
  // The MCU needs the pause even when nothing is read back (a reset or mode switch).
  link.driver().sleep_ms(delay);
  // A write-only exchange ends after the pause and leaves `response` untouched.
  if (response_length == 0) return 0;

  b.clear();
  // Example: keeping 16 bytes asks the driver for kFrameTransferLength bytes, while keeping 248
  // asks for 248.
  const uint8_t expected = transfer_length(response_length);
  build_request(b.request, extended, link.enclosure_id, expected, kDirectionRead, {});
  returned = 0;
  const int rc = run(link, b, &returned);
  // The response is dumped before `rc` is checked, so a failed read is traced too.
  if (link.trace) trace_buffer("%s RECV command:\n", kName, b.response);
  if (rc != 0) {
    console_message(Severity::kError, "%s Failed to perform I2C transaction[R].\n", kName);
    return -1;
  }
  link.read_count = returned;
  // A short read only warns. For example, 40 delivered of 64 expected still copies the kept bytes,
  // and those past 40 come from the cleared buffer.
  if (returned != expected) {
    console_message(Severity::kWarning, "[BUILTIN_I2C] read %d bytes (expected %d)\n",
                    static_cast<int>(returned), static_cast<int>(expected));
  }
  std::memcpy(response, b.response.data(), response_length);
  return 0;
}

// A single read transaction with no exchange lock and no pause. The length byte is exactly
// `length`, up to kFrameBytes, not raised to a frame. `*returned` is the driver's count, which may
// exceed `length`, but only `length` bytes are copied.
int32_t drv_read(BoardLink& link, uint32_t length, uint8_t* output, uint32_t* returned) {
  static constexpr const char* kName = "drv_read";
  Buffers b;
  if (!known_type(link.device_type, kName)) return -1;
  if (output == nullptr || returned == nullptr || length == 0 || length > kFrameBytes) {
    console_message(Severity::kError, "%s bad length: %u\n", kName, static_cast<unsigned>(length));
    return -1;
  }
  build_request(b.request, link.extended != 0, link.enclosure_id, static_cast<uint8_t>(length),
                kDirectionRead, {});
  uint32_t count = 0;
  if (run(link, b, &count) != 0) {
    console_message(Severity::kError, "%s Failed to perform I2C transaction.\n", kName);
    return -1;
  }
  *returned = count;
  std::memcpy(output, b.response.data(), length);
  return 0;
}

// Keeps only the low byte of `index`: 0x203 becomes 3. An unknown type leaves the id unchanged.
void internal_set_enclosureID(BoardLink& link, uint32_t device_type, uint32_t index) {
  if (!known_type(device_type, "internal_set_enclosureID")) return;
  link.enclosure_id = static_cast<uint8_t>(index & 0xFF);
}

// Returns 0 when the extended layout is confirmed. It returns -3 for an unknown type and -1 when
// the driver is unreachable. It returns -2 when the lock, the write or the read fails, or when the
// answer does not match. `extended` may be null.
int32_t probe_driver_version(BoardLink& link, uint32_t device_type, uint32_t* extended) {
  static constexpr const char* kName = "probe_driver_version";
  uint32_t ignored = 0;
  // A null `extended` binds to a local, so later writes need no check.
  uint32_t& out = extended ? *extended : ignored;
  out = 0;
  link.trace = verbose() ? 1 : 0;
  // Every failed probe falls back to the legacy layout.
  link.extended = 0;
  Buffers b;
  if (!known_type(device_type, kName)) return -3;
  if (link.driver().version() == 0) {
    console_message(Severity::kError, "%s kvx_get_version() fail!\n", kName);
    return -1;
  }
  // Only a driver that routes enclosures delivers the extended layout; the FW_VERSION answer
  // tells whether it did.
  ExchangeHold hold(link.driver(), kName, 0);
  if (!hold.held()) return -2;
  // The probe always uses the extended layout on enclosure 0, whatever `link.enclosure_id` holds.
  build_request(b.request, true, 0, kFrameTransferLength, kDirectionWrite, kProbeFrame);
  uint32_t returned = 0;
  const int written = run(link, b, &returned);
  // The pause comes before `written` is checked, so a failed write still waits kProbeSettleMs.
  link.driver().sleep_ms(kProbeSettleMs);
  if (link.trace) {
    console_printf("sending A6 command:\n");
    hex_dump(std::span<const uint8_t>(b.request).first(kTraceBytes));
  }
  if (written != 0) {
    console_message(Severity::kWarning, "%s write command Failed.\n", kName);
    return -2;
  }
  b.clear();
  build_request(b.request, true, 0, kFrameTransferLength, kDirectionRead, {});
  const int read = run(link, b, &returned);
  if (link.trace) {
    console_printf("receiving A6 command:\n");
    hex_dump(std::span<const uint8_t>(b.response).first(kTraceBytes));
  }
  if (read != 0) {
    console_message(Severity::kWarning, "%s read command Failed.\n", kName);
    return -2;
  }
  // Both fields are read big-endian from fixed answer offsets.
  const uint32_t status = load_be32(b.response, kAnswerStatusOffset);
  const uint16_t echo = load_be16(b.response, kAnswerEchoOffset);
  // A mismatch fails silently, with no message, leaving the legacy layout.
  if (status != 0 || echo != kProbeEcho) return -2;
  link.extended = 1;
  out = 1;
  return 0;
}

// The driver's count for controller 0 is passed on unchanged, kEnclosureCountFailed included, and
// the call still returns 0.
int32_t proble_driver_enclosure_cnt(BoardLink& link, uint32_t device_type, uint32_t* count) {
  static constexpr const char* kName = "proble_driver_enclosure_cnt";
  uint32_t ignored = 0;
  uint32_t& out = count ? *count : ignored;
  out = 0;
  if (!known_type(device_type, kName)) return -1;
  if (link.driver().version() == 0) {
    console_message(Severity::kError, "%s kvx_get_version() fail!\n", kName);
    return -1;
  }
  out = link.driver().enclosure_count(0);
  return 0;
}

}  // namespace kvx
