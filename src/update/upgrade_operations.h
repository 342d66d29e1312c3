#pragma once

#include <cstdint>

#include "protocol/board.h"

namespace kvx {

/// One whole upgrade step on the board: 0 completed, -1 failed, 1 the channel could not be
/// opened. A null image (or length 0) sends what the board's transfer buffer already holds.
int32_t aprom_upgrade_operation(Board& board, const uint8_t* image, uint32_t length);
int32_t dataflash_upgrade_operation(Board& board, const uint8_t* image, uint32_t length);

}  // namespace kvx
