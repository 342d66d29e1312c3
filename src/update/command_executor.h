#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"

// What the executor runs for each row of the command table: each group of operations lists the
// rows it runs (`*_operations()` beside its operations), and the executor looks a row up in them.

namespace kvx {

/// A group's rows.
using OperationGroup = std::span<const OperationRow> (*)();

/// Every group, the protocol's and the update's.
[[nodiscard]] std::span<const OperationGroup> operation_groups();

/// The operation of a table index; nullptr when no group runs it (or out of range).
[[nodiscard]] CommandOperation row_operation(uint32_t index);

/// Whether this build runs an operation for the table index.
[[nodiscard]] bool operation_available(uint32_t index);

/// Announces the command and runs the operation of the table index on the board; 0 success,
/// negative failure. A table index without an operation (or out of range) is announced and gives
/// -1.
int32_t execute_command(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                        TargetDescriptor* target);

}  // namespace kvx
