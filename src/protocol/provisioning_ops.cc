/*
 * Runs the board's identity writes (MAC address, boot flag, serial number, alias, product name and
 * OEM data) and exports them as command table rows. Each operation turns its parameter area into a
 * span with argument_bytes and hands it to run_exchange. It returns early with that result on a
 * failed exchange or a nonzero status. After a clean exchange, every operation except the boot
 * flag builds a ReadBackRecord from the sent request bytes and the response bytes at matching
 * offsets, reports it, and raises the board's read_back_differs flag when the two differ. The
 * three text fields share one template, instantiated once per constant TextWrite.
 */
#include "protocol/provisioning_ops.h"

#include <algorithm>
#include <array>

#include "dataflash/config_text.h"
#include "platform/console.h"
#include "protocol/board_fields.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "protocol/monitor_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

// The MCU echoes a written value at the start of the response payload. Every read-back here except
// OEM data compares request bytes from kReqPayload with response bytes from this offset.
constexpr size_t kReadBack = kRspPayload;  // response offset of the value read back

// OEM data: the request's offset byte has no echo; the response carries the version there.
constexpr size_t kOemReqPlatform = kReqPayload + 1;
// Byte 8 of the response holds the version, which has no counterpart in the request; the platform
// byte and the data follow at 9 and 10.
constexpr size_t kOemRspVersion = 8, kOemRspPlatform = 9, kOemRspData = 10;
constexpr size_t kOemReqData = kReqPayload + 2;
// Fails the build if the OEM data read back at kOemRspData would run past the response frame.
static_assert(kOemRspData + dflash::kOemDataWidth <= kFrameBytes);
// update_oem records platform and data as one value of 1 + kOemDataWidth bytes. That single copy
// is only right because both frames keep the data directly after the platform byte.
static_assert(kOemReqData == kOemReqPlatform + 1 && kOemRspData == kOemRspPlatform + 1);

/// Compares what the board echoed with what was sent.
void check_read_back(Board& board, const CommandExchange& x, size_t request_at, size_t response_at,
                     size_t width) {
  // Both spans are exactly width bytes long, so std::equal compares just that range. Callers must
  // keep offset plus width inside the frame (the static_asserts do this), since a subspan past the
  // end is undefined.
  const std::span<const uint8_t> sent = std::span(x.request).subspan(request_at, width);
  const std::span<const uint8_t> kept = std::span(x.response).subspan(response_at, width);
  if (!std::equal(sent.begin(), sent.end(), kept.begin())) {
    // Only set here, not cleared, so a later matching write does not undo an earlier mismatch.
    board.outcome.read_back_differs = true;
  }
}

/// The record of a value sent at `request_at` and read back at `response_at`.
ReadBackRecord read_back_record(const CommandExchange& x, ReadBackRecord::Form form,
                                const char* field, size_t request_at, size_t response_at,
                                size_t width) {
  ReadBackRecord r;
  r.form = form;
  r.field = field;
  // Clamps to the record's fixed buffer. A wider field is recorded only in part, while
  // check_read_back still compares the full width.
  r.width = std::min(width, r.sent.size());
  std::copy_n(x.request.begin() + static_cast<std::ptrdiff_t>(request_at), r.width, r.sent.begin());
  std::copy_n(x.response.begin() + static_cast<std::ptrdiff_t>(response_at), r.width,
              r.read_back.begin());
  return r;
}

/// A text field written and read back at the same width.
struct TextWrite {
  const char* label;
  size_t width;
  const char* refusal;
  const char* field;
};

// Constants at namespace scope, so a reference to each can be a template argument of write_text.
// Serial number and product name share the same refusal text.
constexpr TextWrite kSnWrite{"[response] SN:", dflash::kSnWidth, "NOT support command\n",
                             "serial_number"};
constexpr TextWrite kAliasWrite{"[response] Alias:", kAliasWidth, "NOT support Alias\n", "alias"};
constexpr TextWrite kPnameWrite{"[response] Product Name:", dflash::kProductNameWidth,
                                "NOT support command\n", "product_name"};

template <const TextWrite& W>
int32_t write_text(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  // Fails the build if a field's read-back would run past the response frame.
  static_assert(kReadBack + W.width <= kFrameBytes);
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  CommandExchange x;
  // A captureless lambda, so it converts to the StatusReport function pointer. It can still use W
  // because W is a template argument, not a capture.
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "%s", W.refusal);
  };
  // A value here means the exchange failed (-1) or the MCU gave a nonzero status (the row's
  // result). Only nullopt leaves a response to read back.
  if (auto done = run_exchange(board, index, args, x, status)) return *done;
  ReadBackRecord r =
      read_back_record(x, ReadBackRecord::Form::kText, W.field, kReqPayload, kReadBack, W.width);
  r.label = W.label;
  report(board, r);
  check_read_back(board, x, kReqPayload, kReadBack, W.width);
  return 0;
}

}  // namespace

int32_t set_mac_address(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  // Zero-filled and always kMacWidth long. Fewer argument bytes leave trailing zeros and extra
  // ones are dropped, so the request and the read-back always cover kMacWidth bytes.
  std::array<uint8_t, kMacWidth> mac{};
  std::copy_n(args.begin(), std::min(args.size(), mac.size()), mac.begin());
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "NOT SUPPORT\n");
  };
  if (auto done = run_exchange(board, index, mac, x, status)) return *done;
  report(board, read_back_record(x, ReadBackRecord::Form::kMac, "mac_address", kReqPayload,
                                 kReadBack, kMacWidth));
  check_read_back(board, x, kReqPayload, kReadBack, kMacWidth);
  return 0;
}

int32_t update_boot_flag(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> args;
  if (!argument_bytes(board.console(), index, parameters, count, args)) return -1;
  CommandExchange x;
  const StatusReport status = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "NOT Supported command\n");
  };
  if (auto done = run_exchange(board, index, args, x, status)) return *done;
  // The boot flag has no read-back compare; only what was sent is reported.
  report(board, sent_record(args, SentRecord::Taken::kStatus));
  return 0;
}

int32_t update_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_text<kSnWrite>(board, index, parameters, count);
}

int32_t update_alias(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return write_text<kAliasWrite>(board, index, parameters, count);
}

int32_t update_product_name(Board& board, uint32_t index, const uint8_t* parameters,
                            uint32_t count) {
  return write_text<kPnameWrite>(board, index, parameters, count);
}

int32_t update_oem(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  Console& console = board.console();
  std::span<const uint8_t> args;
  if (!argument_bytes(console, index, parameters, count, args)) return -1;
  CommandExchange x;
  // The shared refusal names the row, printing "NOT support update_oem".
  if (auto done = run_exchange(board, index, args, x, report_not_support_operation)) {
    return *done;
  }
  // The platform byte and the data follow each other in both frames: one value compared.
  ReadBackRecord r = read_back_record(x, ReadBackRecord::Form::kOem, "oem", kOemReqPlatform,
                                      kOemRspPlatform, 1 + dflash::kOemDataWidth);
  // The version exists only in the response, so it is stored beside the compared bytes rather than
  // inside them.
  r.oem_version = x.response[kOemRspVersion];
  report(board, r);
  // Two compares over the adjacent ranges raise the same flag that a single compare of 1 +
  // kOemDataWidth bytes would.
  check_read_back(board, x, kOemReqPlatform, kOemRspPlatform, 1);
  check_read_back(board, x, kOemReqData, kOemRspData, dflash::kOemDataWidth);
  return 0;
}

std::span<const OperationRow> provisioning_operations() {
  // Static storage keeps the returned span valid after the call. Each row binds a command index to
  // its operation through the common wrapper.
  static constexpr OperationRow kRows[] = {
      {kUpdateMac, common<set_mac_address>}, {kUpdateBootFlag, common<update_boot_flag>},
      {kUpdateSn, common<update_sn>},        {kUpdateAlias, common<update_alias>},
      {kUpdateOemData, common<update_oem>},  {kUpdatePname, common<update_product_name>},
  };
  return kRows;
}

}  // namespace kvx
