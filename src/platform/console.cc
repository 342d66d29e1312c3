#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <string>

namespace kvx {

ConsoleState& console_state() {
  static ConsoleState state;
  return state;
}

namespace {

// The output bytes are the contract: a line break stays one byte on every platform. Set on every
// use, so a descriptor that was put in its place meanwhile is binary too; bytes still buffered are
// translated (or not) only when they are written, so they come out binary as well.
FILE* standard_stream(FILE* stream) {
#ifdef _WIN32
  (void)_setmode(_fileno(stream), _O_BINARY);
#endif
  return stream;
}

FILE* out_stream() {
  return console_state().out ? console_state().out : standard_stream(stdout);
}
FILE* err_stream() {
  return console_state().err ? console_state().err : standard_stream(stderr);
}
}  // namespace

int console_vprintf(const char* format, va_list args) {
  return std::vfprintf(out_stream(), format, args);
}

int console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = console_vprintf(format, args);
  va_end(args);
  return n;
}

int console_eprintf(const char* format, ...) {
  // Keep the two streams in order when both go to one terminal or file.
  std::fflush(out_stream());
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(err_stream(), format, args);
  va_end(args);
  return n;
}

void console_write(const void* bytes, size_t count) {
  if (count != 0) std::fwrite(bytes, 1, count, out_stream());
}

bool console_is_terminal() {
  switch (console_state().terminal) {
    case TerminalOverride::kTerminal:
      return true;
    case TerminalOverride::kNotTerminal:
      return false;
    case TerminalOverride::kAsk:
      break;
  }
  const int fd = fileno(out_stream());
  if (fd < 0) return false;
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

void console_write_received(const void* bytes, size_t count) {
  if (count == 0) return;
  if (!console_is_terminal()) {
    console_write(bytes, count);
    return;
  }
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string shown(in, in + count);
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 || b == 0x7F) && b != '\0' && b != '\t' && b != '\n';
      },
      '?');
  console_write(shown.data(), shown.size());
}

}  // namespace kvx
