#pragma once

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace kvx::testing {

/// A console over streams of its own, whose bytes a test reads back.
class ConsoleCapture : public Console {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  /// Everything printed so far (bytes, zero bytes included); clears the capture.
  std::string take_out();
  std::string take_err();

 private:
  // A stream the console writes to and the bytes it collected, kept the way the system allows.
  struct Stream {
    FILE* file = nullptr;
    char* data = nullptr;
    size_t size = 0;
  };
  static void open_stream(Stream& stream);
  /// Closes the stream and gives what was written to it.
  static std::string close_stream(Stream& stream);
  static std::string take(Stream& stream);

  Stream out_;
  Stream err_;
};

}  // namespace kvx::testing
