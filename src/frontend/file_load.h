#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/unique_fd.h"
#include "protocol/board.h"

namespace kvx {

/// Reads an image file into the transfer buffer and makes its size the current image length.
/// false (with its message printed) when the file cannot be opened or does not fit.
[[nodiscard]] bool load_transfer_file(Console& console, TransferState& transfer, const char* path,
                                      uint32_t& size);

/// An image file opened for the transfer buffer, its size checked, not read yet.
struct OpenImageFile {
  const char* path = nullptr;
  UniqueFd fd;
  uint64_t size = 0;
};

/// The first half of load_transfer_file: false (with its message printed) when the file cannot be
/// opened or does not fit.
[[nodiscard]] bool open_transfer_file(Console& console, const TransferState& transfer,
                                      const char* path, OpenImageFile& file);

/// The second half: reads the opened file into the transfer buffer and makes its size the current
/// image length.
void read_transfer_file(Console& console, TransferState& transfer, const OpenImageFile& file,
                        uint32_t& size);

/// Reads a data flash image file into the device image buffer for showing it. false (with its
/// message printed) when the file cannot be opened or is not an image of the chip variant's size.
[[nodiscard]] bool load_image_file(Console& console, DeviceImageState& image, const char* path,
                                   uint8_t chip, uint32_t& size);

}  // namespace kvx
