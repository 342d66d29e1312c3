#pragma once

#include <cstdio>
#include <string>

namespace kvx::testing {

/// Swaps the console's output and error streams for memory streams while alive.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  /// Everything printed so far (bytes, zero bytes included); clears the capture.
  std::string take_out();
  std::string take_err();

 private:
  std::string take(FILE*& stream, char*& data, size_t& size);
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  char* out_data_ = nullptr;
  char* err_data_ = nullptr;
  size_t out_size_ = 0;
  size_t err_size_ = 0;
};

}  // namespace kvx::testing
