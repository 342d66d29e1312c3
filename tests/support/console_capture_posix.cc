/*
 * Keeps each capture in an open_memstream buffer and aborts if one cannot be made. Closing flushes
 * it, copies the collected bytes, frees the buffer and resets the Stream.
 */
#include "support/console_capture.h"

#include <cstdlib>

namespace kvx::testing {

void ConsoleCapture::open_stream(Stream& stream) {
  stream.file = open_memstream(&stream.data, &stream.size);
  if (stream.file == nullptr) std::abort();
}

std::string ConsoleCapture::close_stream(Stream& stream) {
  std::fclose(stream.file);
  std::string text(stream.data, stream.size);
  std::free(stream.data);
  stream = {};
  return text;
}

}  // namespace kvx::testing
