/*
 * Carries out one request/response exchange with the MCU for a command table row, plus the shared
 * ways operations report on it. command_transaction looks up the row's TransactionParams, works
 * out how many response bytes to keep, builds the full request frame, prints verbose traces and
 * exchanges through drv_read_write. It then checks the big-endian echo against the request
 * checksum and reads the status word. run_exchange wraps this for operations: a failure gives -1,
 * a nonzero status prints the operation's StatusReport and then the row's result, and nullopt
 * tells the caller the payload is ready to decode. Along the way the board's reported rows and
 * outcome flags are written.
 */
#include "protocol/transaction.h"

#include <algorithm>
#include <array>
#include <cstdarg>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/board.h"

namespace kvx {

namespace {

// The length is always the frame size, because requests go out whole.
void print_request_trace(const BoardLink& link, TraceStyle style, const char* label,
                         const Frame& request) {
  const int len = static_cast<int>(request.size());
  switch (style) {
    case TraceStyle::kDataLenGet:
    case TraceStyle::kDataLenColonGet:
      link.console().print("%s:to MCU data len:%d,to MCU data: \n", label, len);
      break;
    case TraceStyle::kDataLenCommaSpace:
      link.console().print("%s:to MCU data len:%d, to MCU data: \n", label, len);
      break;
    case TraceStyle::kBytesToAndFrom:
      link.console().print("%s:data %d Bytes to MCU: \n", label, len);
      break;
    case TraceStyle::kDataLengthColonGet:
      link.console().print("%s :to MCU data length:%d, data: \n", label, len);
      break;
    // This style prints a fixed heading that ignores the label.
    case TraceStyle::kReadBack:
      link.console().print("update mac address command:\n");
      break;
    case TraceStyle::kSendData:
      link.console().print("send data:\n");
      break;
    // No heading and no dump.
    case TraceStyle::kNone:
      return;
  }
  // The link's secret_from and secret_length are passed along with the frame.
  hex_dump(link.console(), request, link.secret_from, link.secret_length);
}

// Response headings show the kept length. kSendData rows print a request heading only, and kNone
// rows print nothing.
void print_response_trace(Console& console, const TransactionParams& p, const char* label,
                          const CommandExchange& x) {
  const int len = static_cast<int>(x.kept);
  switch (p.trace) {
    case TraceStyle::kDataLenGet:
      console.print("%s get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kDataLenColonGet:
    case TraceStyle::kDataLengthColonGet:
      console.print("%s:get MCU data length:%d,get data:\n", label, len);
      break;
    case TraceStyle::kDataLenCommaSpace:
      console.print("%s get MCU data length:%d, get data:\n", label, len);
      break;
    case TraceStyle::kBytesToAndFrom:
      console.print("%s get %d Bytes from MCU:\n", label, len);
      break;
    case TraceStyle::kReadBack:
      console.print("%s read back:\n", label);
      break;
    case TraceStyle::kSendData:
    case TraceStyle::kNone:
      return;
  }
  // Dumps the whole frame when trace_whole_response is set, otherwise only the kept bytes.
  hex_dump(
      console,
      std::span<const uint8_t>(x.response).first(p.trace_whole_response ? kFrameBytes : x.kept));
}

// kBoth prints expected and echo as four hex digits each, for example <0x00a6 != 0xa600>. kSkipped
// prints nothing, yet the caller still returns kFailed.
void print_checksum_message(Console& console, const TransactionParams& p, uint16_t expected,
                            uint16_t echo) {
  switch (p.checksum_message) {
    case ChecksumMessage::kPlain:
      console.message(Severity::kError, "[Fail] check sum not match: %s\n", p.name);
      break;
    case ChecksumMessage::kExpectedAfter:
      console.message(Severity::kError, "[Fail] check sum not match[%x]: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kExpectedInside:
      console.message(Severity::kError, "[Fail] check sum[%x] not match: %s\n", expected, p.name);
      break;
    case ChecksumMessage::kBoth:
      console.message(Severity::kError, "[Fail] check sum<0x%04x != 0x%04x> not match: %s\n",
                      expected, echo, p.name);
      break;
    case ChecksumMessage::kSkipped:
      break;
  }
}

}  // namespace

// Any index at or past kCommandCount reads the reserved row, so a name and policies are always
// there for messages; command_transaction still refuses such indices.
const TransactionParams& transaction_params(uint32_t index) {
  return kTransactionRows[index < kCommandCount ? index : kReserved];
}

bool build_request_frame(Console& console, uint32_t index, std::span<const uint8_t> payload,
                         Frame& request, uint16_t param) {
  const CommandDescriptor& d = command_descriptor(index);
  // Checked before request is touched, so a refused payload leaves the caller's frame as it was.
  // Example: 61 bytes are refused when the room is 60.
  if (payload.size() > kReqPayloadRoom) {
    console.message(Severity::kError,
                    "%s: %u parameter bytes do not fit the request frame (at most %u)\n",
                    transaction_params(index).name, static_cast<unsigned>(payload.size()),
                    static_cast<unsigned>(kReqPayloadRoom));
    return false;
  }
  // The frame is always sent whole, so the bytes after a short payload must be zeros.
  request.fill(0);
  put_request_header(std::span(request).first<kReqPayload>(), d.group, d.code, param);
  std::copy(payload.begin(), payload.end(), request.begin() + kReqPayload);
  return true;
}

TransactionResult command_transaction(Board& board, uint32_t index,
                                      std::span<const uint8_t> payload, CommandExchange& x,
                                      const TransactionOptions& options) {
  Console& console = board.console();
  const TransactionParams& p = transaction_params(index);
  // Reset before anything can fail, so a refused or failed exchange carries no status, kept count
  // or response from an earlier call.
  x = CommandExchange{};
  // Noted before the checks, so even a refused index is recorded as the last exchange row.
  board.reported.exchange_row = index;
  // kOwn rows carry out their own exchange and have no generic transaction.
  if (index >= kCommandCount || p.kept_rule == KeptRule::kOwn) {
    board.console().message(Severity::kError, "no command transaction for table index %u\n",
                            static_cast<unsigned>(index));
    return TransactionResult::kFailed;
  }
  uint32_t kept = 0;
  switch (p.kept_rule) {
    case KeptRule::kResponseLength:
      kept = command_descriptor(index).response_length;
      break;
    case KeptRule::kWholeFrame:
      kept = kFrameBytes;
      break;
    case KeptRule::kComputed:
      // A computed row needs options.kept. Without it the default kFrameBytes + 1 fails the fit
      // check below; for example, fan_control with no kept reports 65 response bytes.
      kept = options.kept.value_or(kFrameBytes + 1);
      break;
    // Write-only rows keep 0 bytes. Nothing is read, and the transaction ends after the write with
    // kDone, with no echo or status checked.
    case KeptRule::kWriteOnly:
    case KeptRule::kOwn:
      break;
  }
  // Example: a computed 23 + 4 * 12 = 71 bytes is refused before anything is sent.
  if (kept > kFrameBytes) {
    board.console().message(Severity::kError, "%s: %u response bytes do not fit a frame\n", p.name,
                            static_cast<unsigned>(kept));
    return TransactionResult::kFailed;
  }
  if (!build_request_frame(console, index, payload, x.request, options.param)) {
    return TransactionResult::kFailed;
  }
  // Taken over the finished frame, with header and payload in place; the answer must echo it.
  x.checksum = frame_checksum(x.request);
  const uint16_t expected = x.checksum;
  const char* label = p.label ? p.label : p.name;
  const bool trace = board.console().verbose();

  // The last piece of a series skips its request trace.
  if (trace && !options.last_piece) print_request_trace(board, p.trace, label, x.request);
  const uint16_t delay = p.settle_delay_ms;
  // The driver gets the full-frame write length, the kept read length and the settle delay by
  // pointer.
  const int32_t rc =
      drv_read_write(board, kFrameBytes, x.request.data(), kept, x.response.data(), &delay);
  x.kept = kept;
  // Printed before rc is checked, so a failed exchange still shows its response heading and dump
  // in verbose mode.
  if (trace && kept != 0) print_response_trace(board.console(), p, label, x);
  if (rc < 0) {
    // The last piece uses its own tag when the row defines a non-negative one; otherwise the row's
    // usual tag.
    const int32_t tag =
        options.last_piece && p.failure_tag_last >= 0 ? p.failure_tag_last : p.failure_tag;
    if (p.failure_message == FailureMessage::kBare) {
      board.console().message(Severity::kError, "[Fail] : %s line %d\n", p.name, tag);
    } else {
      board.console().message(Severity::kError, "[Fail] read write: %s line %d\n", p.name, tag);
    }
    return TransactionResult::kFailed;
  }
  // The pause follows only a successful exchange, and comes before the kept == 0 return so
  // write-only rows pause too.
  if (p.pause_after_ms != 0) board.driver().sleep_ms(p.pause_after_ms);
  if (kept == 0) return TransactionResult::kDone;
  // What was printed from the missing bytes is zeros, not the board's data.
  if (board.read_count < kept) board.outcome.short_read = true;

  // The echo is read big-endian. An answer of 0xA600 for checksum 0x00A6 fails.
  const uint16_t echo = load_be16(x.response, kRspEcho);
  if (echo != expected) {
    print_checksum_message(board.console(), p, expected, echo);
    return TransactionResult::kFailed;
  }
  // Rows whose response has no status word end here; x.status stays 0 and mcu_status is left as it
  // was.
  if (p.status == StatusPolicy::kNotRead) return TransactionResult::kDone;
  x.status = load_be32(x.response, kRspStatus);
  board.reported.mcu_status = x.status;
  // Any nonzero value counts, not just status 1.
  return x.status == 0 ? TransactionResult::kDone : TransactionResult::kNonzeroStatus;
}

int32_t nonzero_status_result(Board& board, uint32_t index, const CommandExchange& x) {
  const TransactionParams& p = transaction_params(index);
  // Dumps only in verbose mode. kKept shows the bytes actually kept, and kHeader shows only the
  // part before the payload.
  if (board.console().verbose()) {
    const std::span<const uint8_t> response(x.response);
    if (p.status_dump == StatusDump::kKept) hex_dump(board.console(), response.first(x.kept));
    if (p.status_dump == StatusDump::kHeader)
      hex_dump(board.console(), response.first(kRspPayload));
  }
  // kFails rows end the operation with -1 and leave the outcome flag clear. Other rows count as
  // done and flag the board.
  if (p.status == StatusPolicy::kFails) return -1;
  board.outcome.nonzero_status_reported = true;
  return 0;
}

std::optional<int32_t> run_exchange(Board& board, uint32_t index, std::span<const uint8_t> payload,
                                    CommandExchange& x, StatusReport report,
                                    const TransactionOptions& options) {
  switch (command_transaction(board, index, payload, x, options)) {
    case TransactionResult::kFailed:
      return -1;
    case TransactionResult::kNonzeroStatus:
      // The operation's own message comes first, then the row's dump and result.
      report(board.console(), index, x);
      return nonzero_status_result(board, index, x);
    case TransactionResult::kDone:
      break;
  }
  return std::nullopt;
}

const char* not_supported_or_error(uint32_t status, const char* not_supported) {
  // Example: status 1 with kNotSupportCaps gives "NOT SUPPORT", and status 2 gives "ERROR".
  return status == kStatusNotSupported ? not_supported : "ERROR";
}

Severity status_severity(uint32_t index) {
  return transaction_params(index).status == StatusPolicy::kFails ? Severity::kError
                                                                  : Severity::kWarning;
}

int status_message(Console& console, uint32_t index, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The severity comes from the row, so the same text is an error on failing rows and a warning
  // elsewhere.
  const int n = console.vmessage(status_severity(index), format, args);
  va_end(args);
  return n;
}

void report_not_supported_command(Console& console, uint32_t index, const CommandExchange&) {
  status_message(console, index, "NOT Supported command:\n");
}

void report_not_support_operation(Console& console, uint32_t index, const CommandExchange&) {
  status_message(console, index, "NOT support %s\n", transaction_params(index).name);
}

void report_not_support_caps_without_ed(Console& console, uint32_t index,
                                        const CommandExchange& x) {
  status_message(console, index, "%s:\n", not_supported_or_error(x.status, kNotSupportCaps));
}

void report_not_supported_caps(Console& console, uint32_t index, const CommandExchange& x) {
  status_message(console, index, "%s:\n", not_supported_or_error(x.status, kNotSupportedCaps));
}

bool argument_bytes(Console& console, uint32_t index, const uint8_t* parameters, uint32_t count,
                    std::span<const uint8_t>& out) {
  out = {};
  // A zero count gives an empty span even when parameters is null.
  if (count == 0) return true;
  if (parameters == nullptr) {
    console.message(Severity::kError, "%s: no parameter bytes for a count of %u\n",
                    transaction_params(index).name, static_cast<unsigned>(count));
    return false;
  }
  out = std::span<const uint8_t>(parameters, count);
  return true;
}

}  // namespace kvx
