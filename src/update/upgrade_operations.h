#pragma once

#include <cstdint>

namespace kvx {

/// Makes the executor run this layer's operations (firmware, data flash and target updates).
void install_update_operations();

/// One whole upgrade step on the selected board: 0 completed, -1 failed, 1 the channel could not
/// be opened. A null image (or length 0) sends what the transfer buffer already holds.
int32_t aprom_upgrade_operation(const uint8_t* image, uint32_t length);
int32_t dataflash_upgrade_operation(const uint8_t* image, uint32_t length);

}  // namespace kvx
