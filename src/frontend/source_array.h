#pragma once

#include <cstdint>

namespace kvx {

/// Writes "<base>_bin.h" declaring the image as a byte array and its length. 0 when the file was
/// written, -1 (with a message) when the name does not qualify or the file cannot be written.
int32_t generate_source_array(const uint8_t* bytes, uint32_t count, const char* file_name);

}  // namespace kvx
