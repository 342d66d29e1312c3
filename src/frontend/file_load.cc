#include "frontend/file_load.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "dataflash/layout.h"
#include "platform/console.h"
#include "protocol/executor.h"
#include "update/device_image.h"

namespace kvx {

namespace {

/// Opens a regular file for binary reading and reports its size; prints the open failure.
FILE* open_sized(const char* path, uint64_t& size) {
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  FILE* f = regular ? std::fopen(path, "rb") : nullptr;
  if (f != nullptr) {
    size = std::filesystem::file_size(path, ec);
    if (!ec) return f;
    std::fclose(f);
  }
  console_printf("open file of %s failed\n", path);
  return nullptr;
}

/// Zeroes the destination and reads `size` bytes into it; a short read is reported, not fatal.
void read_into(FILE* f, const char* path, std::span<uint8_t> destination, uint64_t size) {
  std::fill(destination.begin(), destination.end(), uint8_t{0});
  const size_t got = std::fread(destination.data(), 1, static_cast<size_t>(size), f);
  if (got < size) {
    console_printf("read out data from %s data length %d not equal\n", path, static_cast<int>(got));
  }
}

}  // namespace

bool load_transfer_file(const char* path, uint32_t& size) {
  uint64_t file_size = 0;
  FILE* f = open_sized(path, file_size);
  if (f == nullptr) return false;
  TransferState& transfer = transfer_state();
  if (file_size > transfer.buffer.size()) {
    std::fclose(f);
    console_printf("file %s is larger than the %zu-byte transfer buffer\n", path,
                   transfer.buffer.size());
    return false;
  }
  transfer.image_length = static_cast<uint32_t>(file_size);
  read_into(f, path, transfer.buffer, file_size);
  std::fclose(f);
  size = static_cast<uint32_t>(file_size);
  return true;
}

bool load_image_file(const char* path, uint8_t chip, uint32_t& size) {
  uint64_t file_size = 0;
  FILE* f = open_sized(path, file_size);
  if (f == nullptr) return false;
  const dflash::Variant& v = dflash::variant(chip);
  if (file_size != v.image_size) {
    std::fclose(f);
    console_printf("%s holds %llu bytes, not a %s data flash image of %zu bytes\n", path,
                   static_cast<unsigned long long>(file_size), v.tag, v.image_size);
    return false;
  }
  DeviceImageState& image = device_image_state();
  read_into(f, path, image.buffer, file_size);
  std::fclose(f);
  image.length = static_cast<uint32_t>(file_size);
  size = static_cast<uint32_t>(file_size);
  return true;
}

}  // namespace kvx
