#pragma once

#include <cstdint>

#include "protocol/board.h"

namespace kvx {

/// Reads an image file into the transfer buffer and makes its size the current image length.
/// false (with its message printed) when the file cannot be opened or does not fit.
[[nodiscard]] bool load_transfer_file(TransferState& transfer, const char* path, uint32_t& size);

/// Reads a data flash image file into the device image buffer for showing it. false (with its
/// message printed) when the file cannot be opened or is not an image of the chip variant's size.
[[nodiscard]] bool load_image_file(DeviceImageState& image, const char* path, uint8_t chip,
                                   uint32_t& size);

}  // namespace kvx
