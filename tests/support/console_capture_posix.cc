#include "support/console_capture.h"

#include <cstdlib>

#include "platform/console.h"

namespace kvx::testing {

ConsoleCapture::ConsoleCapture() {
  out_ = open_memstream(&out_data_, &out_size_);
  err_ = open_memstream(&err_data_, &err_size_);
  console_state().out = out_;
  console_state().err = err_;
}

ConsoleCapture::~ConsoleCapture() {
  console_state().reset();
  std::fclose(out_);
  std::fclose(err_);
  std::free(out_data_);
  std::free(err_data_);
}

std::string ConsoleCapture::take(FILE*& stream, char*& data, size_t& size) {
  std::fflush(stream);
  std::string text(data, size);
  std::fclose(stream);
  std::free(data);
  data = nullptr;
  size = 0;
  stream = open_memstream(&data, &size);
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
