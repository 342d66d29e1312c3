#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "protocol/command_table.h"

namespace kvx {

inline constexpr uint32_t kTransferBufferSize = 524288;
inline constexpr uint32_t kParameterAreaSize = 64;

/// The image being sent to the MCU (or converted), with its length. One per thread, as the channel
/// is.
struct TransferState {
  std::array<uint8_t, kTransferBufferSize> buffer{};
  uint32_t image_length = 0;
  std::string file;  // the file the image was read from; empty for one compiled in
  void reset() {     // in place: a temporary of this size does not belong on the stack
    buffer.fill(0);
    image_length = 0;
    file.clear();
  }
};
TransferState& transfer_state();

/// "target update": byte 0 option, byte 1 revision, bytes 2-3 device ID (low byte first).
struct TargetDescriptor {
  std::array<uint8_t, 4> bytes{};
};

/// What the last command told the exit status: set when an operation reported a nonzero MCU status
/// but still returned 0, so a script can tell "completed" from "completed, MCU refused". One per
/// thread, as the channel is.
struct OutcomeState {
  bool nonzero_status_reported = false;
  bool short_read = false;         // the driver delivered fewer bytes than the operation keeps
  bool read_back_differs = false;  // a write's read-back is not what was sent
  bool file_not_written = false;   // the command read its data but could not write its file
  bool board_refused() const { return nonzero_status_reported || read_back_differs; }
  /// What was printed is incomplete or went nowhere, though the operation's result is not a
  /// failure.
  bool incomplete() const { return short_read || file_not_written; }
  void reset() { *this = {}; }
};
OutcomeState& outcome_state();

/// The executor's view of an operation: every row is called this way. `handle_slot` points at the
/// caller's device handle, `target` is what "target update" parsed; SET UPDATE TARGET uses them.
using CommandOperation = int32_t (*)(uint32_t handle, uint32_t index, const uint8_t* parameters,
                                     uint32_t count, uint32_t* handle_slot,
                                     TargetDescriptor* target);

/// Adapts an operation of the common signature (handle, index, parameters, count) to the
/// executor's view. An operation that can also copy its answer to an out-buffer gets none: it
/// prints.
template <auto Op>
int32_t common(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
               uint32_t*, TargetDescriptor*) {
  if constexpr (std::is_invocable_v<decltype(Op), uint32_t, uint32_t, const uint8_t*, uint32_t>) {
    return Op(handle, index, parameters, count);
  } else {
    return Op(handle, index, parameters, count, {});
  }
}

/// Operations that live in layers above this one (firmware and data flash update) are installed
/// here at start-up, on the rows protocol/operation_table.h marks as installed. One per thread, as
/// the channel is.
struct ExecutorState {
  std::array<CommandOperation, kCommandCount> installed{};
  void reset() { *this = {}; }
};
ExecutorState& executor_state();
/// Installs the operation of a row marked as installed; any other row is left as it is.
void install_operation(uint32_t index, CommandOperation operation);

/// Whether this build runs an operation for the table index.
[[nodiscard]] bool operation_available(uint32_t index);

/// Announces the command and runs the operation of the table index; 0 success, negative failure.
/// A table index without an operation (or out of range) is announced and gives -1.
int32_t execute_command(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                        uint32_t* handle_slot, TargetDescriptor* target);

/// Silent queries: 0 and the value, or -1 channel failure, -2 echo mismatch, -3 nonzero status.
int32_t query_device_id(uint32_t handle, uint32_t& device_id);
int32_t query_firmware_version(uint32_t handle, uint32_t& version);

}  // namespace kvx
