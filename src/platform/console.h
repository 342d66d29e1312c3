#pragma once

#include <cstdarg>
#include <cstdio>

namespace kvx {

/// The one console output routine: every text the tool shows on standard output goes through it,
/// so tests can swap the stream and compare exact bytes.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int console_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// Error text for the few paths that report on standard error.
int console_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes raw bytes (zero bytes included) to the output stream.
void console_write(const void* bytes, size_t count);

struct ConsoleState {
  FILE* out = nullptr;  // nullptr: stdout
  FILE* err = nullptr;  // nullptr: stderr
  void reset() { *this = {}; }
};
ConsoleState& console_state();

}  // namespace kvx
