#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

// Network user operations (NET USER LOGIN, NET USER CHANGE, NET PWD CHANGE): the payload comes
// built from the command line (protocol/netuser_payload.h); a nonzero status fails the operation.
int32_t netdev_login(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t netdev_change_username(Board& board, uint32_t index, const uint8_t* parameters,
                               uint32_t count);
int32_t netdev_change_password(Board& board, uint32_t index, const uint8_t* parameters,
                               uint32_t count);

/// The command table rows this group runs (the network function's user account).
std::span<const OperationRow> netuser_operations();

}  // namespace kvx
