#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/console.h"
#include "protocol/board.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"

namespace kvx {

/// The parameters of a table index (the reserved row's for an index out of range).
const TransactionParams& transaction_params(uint32_t index);

/// One command exchange: the frames and what the response said.
struct CommandExchange {
  Frame request{};
  Frame response{};
  uint16_t checksum = 0;  // the request's, which the answer echoes
  uint32_t kept = 0;
  uint32_t status = 0;
};

enum class TransactionResult {
  kDone,           // status 0, or nothing to check
  kFailed,         // message printed; the operation returns -1
  kNonzeroStatus,  // the operation prints its status message, then nonzero_status_result()
};

struct TransactionOptions {
  std::optional<uint32_t> kept;  // for rows whose kept length is computed
  bool last_piece = false;       // second failure tag and no request trace
  uint16_t param = 0;            // the request's parameter word
};

/// Builds a request frame from the row's header, the parameter word and the payload (zero fill to
/// 64). False, with a message, when the payload does not fit.
[[nodiscard]] bool build_request_frame(Console& console, uint32_t index,
                                       std::span<const uint8_t> payload, Frame& request,
                                       uint16_t param = 0);

/// The command transaction: build the frame, trace, exchange through the channel, check the echo
/// and read the status word, printing the row's messages.
[[nodiscard]] TransactionResult command_transaction(Board& board, uint32_t index,
                                                    std::span<const uint8_t> payload,
                                                    CommandExchange& x,
                                                    const TransactionOptions& options = {});

/// Ends an operation after its nonzero-status message: dumps the response in verbose mode when
/// the row does, and gives the row's result (0 for reported, which is noted in the board's
/// outcome).
int32_t nonzero_status_result(Board& board, uint32_t index, const CommandExchange& x);

/// Prints an operation's message for a nonzero MCU status, through status_message.
using StatusReport = void (*)(Console& console, uint32_t index, const CommandExchange& x);

/// The severity of a row's nonzero-status message: an error where the status fails the operation,
/// a warning where the command still counts as completed.
[[nodiscard]] Severity status_severity(uint32_t index);

/// Prints a nonzero-status message of the row as a console message of the row's severity.
int status_message(Console& console, uint32_t index, const char* format, ...) KVX_PRINTF(3, 4);

/// The common course of an operation: the transaction, and on a nonzero status the operation's
/// message and the row's result. std::nullopt when the payload is there to decode; otherwise the
/// operation's result.
[[nodiscard]] std::optional<int32_t> run_exchange(Board& board, uint32_t index,
                                                  std::span<const uint8_t> payload,
                                                  CommandExchange& x, StatusReport report,
                                                  const TransactionOptions& options = {});

/// Words of the nonzero-status messages for status 1, named for their text.
inline constexpr const char* kNotSupportCaps = "NOT SUPPORT";
inline constexpr const char* kNotSupportedCaps = "NOT SUPPORTED";

/// The word of a nonzero-status message: `not_supported` for status 1, "ERROR" for any other.
const char* not_supported_or_error(uint32_t status, const char* not_supported);

// Status reports several operations share, each named for the line it prints.
/// "NOT Supported command:"
void report_not_supported_command(Console& console, uint32_t index, const CommandExchange& x);
/// "NOT support " and the operation's name
void report_not_support_operation(Console& console, uint32_t index, const CommandExchange& x);
/// "NOT SUPPORT:" (or "ERROR:"): the word without the "ED" of the next one
void report_not_support_caps_without_ed(Console& console, uint32_t index, const CommandExchange& x);
/// "NOT SUPPORTED:" (or "ERROR:")
void report_not_supported_caps(Console& console, uint32_t index, const CommandExchange& x);

/// The argument bytes of an operation as a span; false (with a message) for a null area with a
/// nonzero count.
[[nodiscard]] bool argument_bytes(Console& console, uint32_t index, const uint8_t* parameters,
                                  uint32_t count, std::span<const uint8_t>& out);

}  // namespace kvx
