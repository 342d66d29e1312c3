#include "support/console_capture.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace kvx::testing {

// No memory streams here: each capture is an anonymous temporary file, read back when taken.

namespace {

FILE* fresh_stream() {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) std::abort();
  return stream;
}

}  // namespace

ConsoleCapture::ConsoleCapture() {
  out_ = fresh_stream();
  err_ = fresh_stream();
  console_state().out = out_;
  console_state().err = err_;
}

ConsoleCapture::~ConsoleCapture() {
  console_state().reset();
  std::fclose(out_);
  std::fclose(err_);
}

std::string ConsoleCapture::take(FILE*& stream, char*& /*data*/, size_t& /*size*/) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) != 0) text.append(buffer, n);
  std::fclose(stream);
  stream = fresh_stream();
  return text;
}

std::string ConsoleCapture::take_out() {
  std::string text = take(out_, out_data_, out_size_);
  console_state().out = out_;
  return text;
}

std::string ConsoleCapture::take_err() {
  std::string text = take(err_, err_data_, err_size_);
  console_state().err = err_;
  return text;
}

}  // namespace kvx::testing
