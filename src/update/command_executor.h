#pragma once

#include <array>
#include <cstdint>

#include "protocol/board.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"

// What the executor runs for each row of the command table. The table lives in the layer that
// sees every operation (the protocol's and the update's), so it is whole at compile time.

namespace kvx {

struct OperationRow {
  CommandIndex index;
  CommandOperation operation;  // nullptr: the row has no operation
};

/// The operation of each row, in table order.
extern const std::array<OperationRow, kCommandCount> kOperationRows;

/// Whether this build runs an operation for the table index.
[[nodiscard]] bool operation_available(uint32_t index);

/// Announces the command and runs the operation of the table index on the board; 0 success,
/// negative failure. A table index without an operation (or out of range) is announced and gives
/// -1.
int32_t execute_command(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                        TargetDescriptor* target);

}  // namespace kvx
