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

/// How a message bears on the command: kError, it failed or was refused; kWarning, it completed,
/// but the board refused it or delivered less than asked; kInfo, a note (the usage text).
enum class Severity : uint8_t { kError, kWarning, kInfo };

/// The word that names a severity in a document ("error", "warning", "info").
[[nodiscard]] const char* severity_name(Severity severity);

/// Text from outside the tool as a terminal is shown it: each control character (C0 but NUL, tab
/// and line feed; DEL; C1) becomes one '?'. A text that is well-formed UTF-8 has its C1 controls as
/// U+0080..U+009F; any other text is taken byte by byte, with them as 0x80..0x9F.
[[nodiscard]] std::string shown_on_terminal(std::string_view text);

/// A message kept in document mode: its text without the final line break.
struct ConsoleMessage {
  Severity severity = Severity::kError;
  std::string text;
};

enum class TerminalOverride : uint8_t { kAsk, kTerminal, kNotTerminal };

/// Console text kept instead of written: a board upgraded on a thread of its own collects its
/// texts here, to be printed whole when it is done.
struct ConsoleBuffer {
  std::string out;
  std::string err;
  std::vector<ConsoleMessage> messages;  // document mode: the board's own messages
};

/// Where the tool's texts go: the output and error streams, document mode with the messages it
/// keeps, and the verbose switch. The one printf-style output routine: every text the tool shows
/// goes through a console, so a test makes one over its own streams and compares exact bytes.
class Console {
 public:
  /// A console over the process's standard output and error.
  Console() = default;
  /// A console over other streams (nullptr: the standard one).
  Console(FILE* out, FILE* err) : out_(out), err_(err) {}
  /// A console that keeps its texts in `buffer` instead of writing them: its settings (streams,
  /// terminal, document mode, verbose) are those of `parent`, and is_terminal still answers for
  /// the parent's output stream, where the texts will go.
  Console(const Console& parent, ConsoleBuffer& buffer);
  /// From here on the texts are kept in `buffer` (a console made to keep them).
  void collect_into(ConsoleBuffer& buffer) { buffer_ = &buffer; }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Standard output; in document mode (below) standard error when verbose mode is on, else
  /// nowhere.
  int print(const char* format, ...) KVX_PRINTF(2, 3);
  int vprint(const char* format, va_list args) KVX_PRINTF(2, 0);

  /// A text about how the command went: a failure, a refusal, the board's nonzero status. Printed
  /// as print prints it; in document mode also kept, with its severity, for the document. One
  /// call is one message (it may hold several lines).
  int message(Severity severity, const char* format, ...) KVX_PRINTF(3, 4);
  int vmessage(Severity severity, const char* format, va_list args) KVX_PRINTF(3, 0);

  /// Error text for the few paths that report on standard error. Standard error in every mode; in
  /// document mode also kept as an error message.
  int eprint(const char* format, ...) KVX_PRINTF(2, 3);
  int veprint(const char* format, va_list args) KVX_PRINTF(2, 0);

  /// Writes raw bytes (zero bytes included) where print writes.
  void write(const void* bytes, size_t count);

  /// Writes text that came from outside the tool (a board's names, serial numbers, messages) byte
  /// for byte, zero bytes included. Only when the output stream is a terminal, it is written as
  /// shown_on_terminal shows it, so that such text cannot move the cursor or send escape
  /// sequences to the terminal; a pipe or a file gets the bytes unchanged.
  void write_received(const void* bytes, size_t count);

  /// Whether the stream the console's texts go to is a terminal.
  [[nodiscard]] bool is_terminal() const;

  /// Whether the error stream is a terminal whose lines can be redrawn in place with ANSI cursor
  /// sequences (on Windows: a console that takes them, switched on here when it can).
  [[nodiscard]] bool error_is_terminal() const;

  /// Document mode: standard output carries one document and nothing else. From here on the
  /// console's texts go to standard error in verbose mode (else nowhere) and its messages are
  /// kept.
  void begin_document() { document_ = true; }
  [[nodiscard]] bool document_mode() const { return document_; }

  /// The messages kept since the last call, oldest first.
  [[nodiscard]] std::vector<ConsoleMessage> take_messages();

  /// Puts messages taken earlier back before the ones kept since.
  void keep_messages(std::vector<ConsoleMessage> messages);

  /// Writes the document to standard output, whatever the mode.
  void write_document(std::string_view text);

  /// Writes text to standard error as it is, whatever the mode, keeping no message: the error text
  /// a board collected (its messages were kept with it).
  void write_error(std::string_view text);

  /// The verbose switch: set once by the entry from a trailing "verbose" word. It lives here
  /// because it decides where texts go in document mode and what the usage text shows, where no
  /// board exists; a board's trace is set from it.
  [[nodiscard]] bool verbose() const { return verbose_; }
  void set_verbose(bool on) { verbose_ = on; }

  /// Tests: what is_terminal and error_is_terminal say instead of asking the streams.
  void set_terminal(TerminalOverride out) { terminal_ = out; }
  void set_error_terminal(TerminalOverride err) { error_terminal_ = err; }

  /// Replaces the streams (nullptr: the standard one).
  void set_streams(FILE* out, FILE* err) {
    out_ = out;
    err_ = err;
  }
  /// The output stream, to flush before another writer takes the same descriptor.
  [[nodiscard]] FILE* out_stream() const;

 private:
  [[nodiscard]] FILE* err_stream() const;
  [[nodiscard]] FILE* text_stream() const;
  void keep_message(Severity severity, std::string text);

  FILE* out_ = nullptr;  // nullptr: stdout
  FILE* err_ = nullptr;  // nullptr: stderr
  TerminalOverride terminal_ = TerminalOverride::kAsk;
  TerminalOverride error_terminal_ = TerminalOverride::kAsk;
  bool document_ = false;
  bool verbose_ = false;
  std::vector<ConsoleMessage> messages_;  // kept in document mode
  ConsoleBuffer* buffer_ = nullptr;       // not owned; set: texts are kept, not written
};

}  // namespace kvx
