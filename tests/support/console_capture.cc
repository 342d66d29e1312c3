/*
 * Points the console's output and error at two capture streams. Taking one closes it to collect
 * its bytes, opens a fresh stream, and points the console at the new pair, since the old FILE no
 * longer exists.
 */
#include "support/console_capture.h"

#include "platform/console.h"

namespace kvx::testing {

ConsoleCapture::ConsoleCapture() {
  open_stream(out_);
  open_stream(err_);
  set_streams(out_.file, err_.file);
}

ConsoleCapture::~ConsoleCapture() {
  (void)close_stream(out_);
  (void)close_stream(err_);
}

std::string ConsoleCapture::take(Stream& stream) {
  std::string text = close_stream(stream);
  open_stream(stream);
  return text;
}

std::string ConsoleCapture::take_out() {
  std::string text = take(out_);
  set_streams(out_.file, err_.file);
  return text;
}

std::string ConsoleCapture::take_err() {
  std::string text = take(err_);
  set_streams(out_.file, err_.file);
  return text;
}

}  // namespace kvx::testing
