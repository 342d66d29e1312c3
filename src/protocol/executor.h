#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "protocol/board.h"
#include "protocol/command_table.h"

namespace kvx {

inline constexpr uint32_t kParameterAreaSize = 64;

/// "target update": byte 0 option, byte 1 revision, bytes 2-3 device ID (low byte first).
struct TargetDescriptor {
  std::array<uint8_t, 4> bytes{};
};

/// The executor's view of an operation: every row is called this way. `target` is what "target
/// update" parsed; SET UPDATE TARGET uses it.
using CommandOperation = int32_t (*)(Board& board, uint32_t index, const uint8_t* parameters,
                                     uint32_t count, TargetDescriptor* target);

/// A command table row and the operation it runs. Each group of operations lists its rows beside
/// its operations.
struct OperationRow {
  CommandIndex index;
  CommandOperation operation;
};

/// Adapts an operation of the common signature (board, index, parameters, count) to the
/// executor's view. An operation that can also copy its answer to an out-buffer gets none: it
/// prints.
template <auto Op>
int32_t common(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
               TargetDescriptor*) {
  if constexpr (std::is_invocable_v<decltype(Op), Board&, uint32_t, const uint8_t*, uint32_t>) {
    return Op(board, index, parameters, count);
  } else {
    return Op(board, index, parameters, count, {});
  }
}

/// Silent queries: 0 and the value, or -1 channel failure, -2 echo mismatch, -3 nonzero status.
int32_t query_device_id(BoardLink& link, uint32_t& device_id);
int32_t query_firmware_version(BoardLink& link, uint32_t& version);

}  // namespace kvx
