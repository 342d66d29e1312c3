#pragma once

#include <cstdint>
#include <string>
#include "platform/console.h"

namespace kvx {

/// What the generator makes of an image's file name: the text before its first "." is the base;
/// the array is "<base>_bin", its length "<base>_bin_len", the file "<base>_bin.h".
struct SourceArrayNames {
  std::string array;
  std::string length;
  std::string output;
};

/// Derives the names. false, with a message naming the file, when the name has no ".", its base
/// is longer than 23 characters, or the array name is not a C identifier (so that the file would
/// not compile).
[[nodiscard]] bool source_array_names(Console& console, const char* file_name,
                                      SourceArrayNames* names);

/// Writes "<base>_bin.h" declaring the image as a byte array and its length. 0 when the file was
/// written, -1 (with a message) when the name does not qualify or the file cannot be written.
int32_t generate_source_array(Console& console, const uint8_t* bytes, uint32_t count,
                              const char* file_name);

}  // namespace kvx
