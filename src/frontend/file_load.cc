/*
 * Loads image files from disk into the board state: the transfer buffer for images sent to a
 * board, and the device image buffer for data flash images shown locally. Opening and reading are
 * split so that open_transfer_file can check a file's size against the transfer buffer without
 * changing the transfer state, and read_transfer_file then fills it; load_transfer_file runs the
 * two in that order. Both paths share open_sized, which prints an open failure, and read_into,
 * which zero-fills the destination before copying.
 */
#include "frontend/file_load.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "dataflash/layout.h"
#include "platform/atomic_file.h"
#include "platform/console.h"

namespace kvx {

namespace {

/// Opens a regular file and gives its size; prints the open failure.
bool open_sized(Console& console, const char* path, UniqueFd& fd, uint64_t& size) {
  std::string error;
  // Any result other than kOk is a failure. The error text is not printed; the message names only
  // the path.
  if (open_regular_file(path, &fd, &size, &error) == FileRead::kOk) return true;
  console.message(Severity::kError, "open file of %s failed\n", path);
  return false;
}

/// Zeroes the destination and reads the file of `size` bytes into it; a short read is reported,
/// not fatal.
void read_into(Console& console, const UniqueFd& fd, const char* path,
               std::span<uint8_t> destination, uint64_t size) {
  // Zeroing first means a short read leaves zeros behind it, not earlier contents. For example, a
  // read that stops at 60 bytes of a 512-byte buffer leaves bytes 60 to 511 zero.
  std::fill(destination.begin(), destination.end(), uint8_t{0});
  std::vector<uint8_t> bytes;
  std::string error;
  // The destination's size is passed as the limit of the read.
  const bool whole = read_to_end(fd, path, destination.size(), &bytes, &error);
  std::copy(bytes.begin(), bytes.end(), destination.begin());
  // Warns both when read_to_end reports a failure and when fewer bytes arrived than the open
  // measured. The caller goes on with whatever was read.
  if (!whole || bytes.size() < size) {
    console.message(Severity::kWarning, "read out data from %s data length %d not equal\n", path,
                    static_cast<int>(bytes.size()));
  }
}

}  // namespace

bool open_transfer_file(Console& console, const TransferState& transfer, const char* path,
                        OpenImageFile& file) {
  file.path = path;
  if (!open_sized(console, path, file.fd, file.size)) return false;
  // The size is checked here, before anything is read, so the transfer state stays untouched on
  // refusal. An empty file passes.
  if (file.size > transfer.buffer.size()) {
    console.message(Severity::kError, "file %s is larger than the %zu-byte transfer buffer\n", path,
                    transfer.buffer.size());
    return false;
  }
  return true;
}

void read_transfer_file(Console& console, TransferState& transfer, const OpenImageFile& file,
                        uint32_t& size) {
  // The image length is the size measured at open, even when the read came up short.
  transfer.image_length = static_cast<uint32_t>(file.size);
  transfer.file = file.path;
  read_into(console, file.fd, file.path, transfer.buffer, file.size);
  size = static_cast<uint32_t>(file.size);
}

bool load_transfer_file(Console& console, TransferState& transfer, const char* path,
                        uint32_t& size) {
  OpenImageFile file;
  // On a failed open, nothing in the transfer state has changed.
  if (!open_transfer_file(console, transfer, path, file)) return false;
  read_transfer_file(console, transfer, file, size);
  return true;
}

bool load_image_file(Console& console, DeviceImageState& image, const char* path, uint8_t chip,
                     uint32_t& size) {
  UniqueFd fd;
  uint64_t file_size = 0;
  if (!open_sized(console, path, fd, file_size)) return false;
  // The chip selects the expected size, and the file must match it exactly, unlike a transfer
  // file, which may be anything up to the buffer's size.
  const dflash::Variant& v = dflash::variant(chip);
  if (file_size != v.image_size) {
    console.message(Severity::kError,
                    "%s holds %llu bytes, not a %s data flash image of %zu bytes\n", path,
                    static_cast<unsigned long long>(file_size), v.tag, v.image_size);
    return false;
  }
  read_into(console, fd, path, image.buffer, file_size);
  image.length = static_cast<uint32_t>(file_size);
  size = static_cast<uint32_t>(file_size);
  return true;
}

}  // namespace kvx
