#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// mingw's own printf checks follow the Microsoft runtime; the build uses its C99 printf instead.
#ifdef _WIN32
#define KVX_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define KVX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace kvx {

/// The one console output routine: every text the tool shows on standard output goes through it,
/// so tests can swap the stream and compare exact bytes. In document mode (below) the text goes to
/// standard error when verbose mode is on, else nowhere.
int console_printf(const char* format, ...) KVX_PRINTF(1, 2);
int console_vprintf(const char* format, va_list args) KVX_PRINTF(1, 0);

/// How a message bears on the command: kError, it failed or was refused; kWarning, it completed,
/// but the board refused it or delivered less than asked; kInfo, a note (the usage text).
enum class Severity : uint8_t { kError, kWarning, kInfo };

/// The word that names a severity in a document ("error", "warning", "info").
[[nodiscard]] const char* severity_name(Severity severity);

/// A text about how the command went: a failure, a refusal, the board's nonzero status. Printed
/// as console_printf prints it; in document mode also kept, with its severity, for the document.
/// One call is one message (it may hold several lines).
int console_message(Severity severity, const char* format, ...) KVX_PRINTF(2, 3);
int console_vmessage(Severity severity, const char* format, va_list args) KVX_PRINTF(2, 0);

/// Error text for the few paths that report on standard error. Standard error in every mode; in
/// document mode also kept as an error message.
int console_eprintf(const char* format, ...) KVX_PRINTF(1, 2);

/// Writes raw bytes (zero bytes included) to the output stream.
void console_write(const void* bytes, size_t count);

/// Writes text that came from outside the tool (a board's names, serial numbers, messages) byte
/// for byte, zero bytes included. Only when the output stream is a terminal, it is written as
/// shown_on_terminal shows it, so that such text cannot move the cursor or send escape sequences
/// to the terminal; a pipe or a file gets the bytes unchanged.
void console_write_received(const void* bytes, size_t count);

/// Text from outside the tool as a terminal is shown it: each control character (C0 but NUL, tab
/// and line feed; DEL; C1) becomes one '?'. A text that is well-formed UTF-8 has its C1 controls as
/// U+0080..U+009F; any other text is taken byte by byte, with them as 0x80..0x9F.
[[nodiscard]] std::string shown_on_terminal(std::string_view text);

/// Whether the stream the console's texts go to is a terminal.
bool console_is_terminal();

/// Whether the error stream is a terminal whose lines can be redrawn in place with ANSI cursor
/// sequences (on Windows: a console that takes them, switched on here when it can).
bool console_error_is_terminal();

/// A message kept in document mode: its text without the final line break.
struct ConsoleMessage {
  Severity severity = Severity::kError;
  std::string text;
};

/// Document mode: standard output carries one document and nothing else. From here on the
/// console's texts go to standard error in verbose mode (else nowhere) and its messages are kept.
void console_begin_document();
[[nodiscard]] bool console_document_mode();

/// The messages kept since the last call, oldest first.
[[nodiscard]] std::vector<ConsoleMessage> console_take_messages();

/// Puts messages taken earlier back before the ones kept since.
void console_keep_messages(std::vector<ConsoleMessage> messages);

/// Writes the document to standard output, whatever the mode.
void console_write_document(std::string_view text);

/// Writes text to standard error as it is, whatever the mode, keeping no message: the error text
/// a thread collected (its messages were kept with it).
void console_write_error(std::string_view text);

enum class TerminalOverride : uint8_t { kAsk, kTerminal, kNotTerminal };

struct ConsoleState {
  FILE* out = nullptr;                                       // nullptr: stdout
  FILE* err = nullptr;                                       // nullptr: stderr
  TerminalOverride terminal = TerminalOverride::kAsk;        // tests: what console_is_terminal says
  TerminalOverride error_terminal = TerminalOverride::kAsk;  // and console_error_is_terminal
  bool document = false;                                     // see console_begin_document
  std::vector<ConsoleMessage> messages;                      // kept in document mode
  void reset() { *this = {}; }
};
ConsoleState& console_state();

/// Console text a thread keeps instead of writing it: a board upgraded on a thread of its own
/// collects its texts here, to be printed whole when it is done.
struct ConsoleBuffer {
  std::string out;
  std::string err;
  std::vector<ConsoleMessage> messages;  // document mode: the thread's own messages
};

/// Sends the calling thread's console text (both streams) to `buffer` until it is called with
/// nullptr. console_is_terminal still answers for the output stream, where the text will go.
void console_buffer_thread(ConsoleBuffer* buffer);

}  // namespace kvx
