/*
 * Maps command-table indices to their operations and runs them. The fixed group list is scanned in
 * order, and the first row whose index matches supplies the operation. execute_command clears the
 * board's outcome, announces the command, and then either runs the operation or returns -1.
 */
#include "update/command_executor.h"

#include "platform/console.h"
#include "protocol/control_ops.h"
#include "protocol/host_status_ops.h"
#include "protocol/identity_ops.h"
#include "protocol/netuser_ops.h"
#include "protocol/provisioning_ops.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"

namespace kvx {

namespace {

// Scan order matters: if an index appeared in two groups, the earlier group would win.
constexpr OperationGroup kGroups[] = {
    control_operations, identity_operations, provisioning_operations, host_status_operations,
    netuser_operations, firmware_operations, dataflash_operations,
};

}  // namespace

std::span<const OperationGroup> operation_groups() {
  return kGroups;
}

CommandOperation row_operation(uint32_t index) {
  // Each group is called to get its rows; this is a linear search over all rows.
  for (const OperationGroup group : kGroups) {
    for (const OperationRow& row : group()) {
      if (row.index == index) return row.operation;
    }
  }
  return nullptr;
}

bool operation_available(uint32_t index) {
  return row_operation(index) != nullptr;
}

int32_t execute_command(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                        TargetDescriptor* target) {
  Console& console = board.console();
  // Cleared before each command, so flags from the previous command never carry into this one.
  board.outcome = {};
  // An index out of range is announced with an empty name instead of reading past the descriptor
  // table.
  const char* name = index < kCommandCount ? command_descriptor(index).name : "";
  console.print("=====current required cmd(%d) %s=====\n", static_cast<int>(index), name);
  const CommandOperation operation = row_operation(index);
  // The announcement has already been printed when this returns -1.
  if (operation == nullptr) return -1;
  return operation(board, index, parameters, count, target);
}

}  // namespace kvx
