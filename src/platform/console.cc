#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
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

ConsoleBuffer*& thread_buffer() {
  static thread_local ConsoleBuffer* buffer = nullptr;
  return buffer;
}

int append_vprintf(std::string& text, const char* format, va_list args) KVX_PRINTF(2, 0);
int append_vprintf(std::string& text, const char* format, va_list args) {
  char line[256];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    text.append(line, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(n) + 1);
    (void)std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, again);
    text.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
  return n;
}

bool ask_terminal(TerminalOverride override_value, FILE* stream) {
  switch (override_value) {
    case TerminalOverride::kTerminal:
      return true;
    case TerminalOverride::kNotTerminal:
      return false;
    case TerminalOverride::kAsk:
      break;
  }
  const int fd = fileno(stream);
  if (fd < 0) return false;
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

}  // namespace

void console_buffer_thread(ConsoleBuffer* buffer) {
  thread_buffer() = buffer;
}

int console_vprintf(const char* format, va_list args) {
  if (ConsoleBuffer* buffer = thread_buffer()) return append_vprintf(buffer->out, format, args);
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
  va_list args;
  va_start(args, format);
  int n = 0;
  if (ConsoleBuffer* buffer = thread_buffer()) {
    n = append_vprintf(buffer->err, format, args);
  } else {
    // Keep the two streams in order when both go to one terminal or file.
    std::fflush(out_stream());
    n = std::vfprintf(err_stream(), format, args);
  }
  va_end(args);
  return n;
}

void console_write(const void* bytes, size_t count) {
  if (count == 0) return;
  if (ConsoleBuffer* buffer = thread_buffer()) {
    buffer->out.append(static_cast<const char*>(bytes), count);
    return;
  }
  std::fwrite(bytes, 1, count, out_stream());
}

bool console_is_terminal() {
  return ask_terminal(console_state().terminal, out_stream());
}

bool console_error_is_terminal() {
  FILE* stream = err_stream();
  if (!ask_terminal(console_state().error_terminal, stream)) return false;
#ifdef _WIN32
  if (console_state().error_terminal == TerminalOverride::kTerminal) return true;
  // A character device that is no console (NUL) says it is a terminal too; only a console that
  // takes the cursor sequences is one here.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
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
