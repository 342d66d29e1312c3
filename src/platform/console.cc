#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "platform/utf8.h"

namespace kvx {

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

std::string format_text(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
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

const char* severity_name(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kInfo:
      return "info";
  }
  return "error";
}

Console::Console(const Console& parent, ConsoleBuffer& buffer)
    : out_(parent.out_),
      err_(parent.err_),
      terminal_(parent.terminal_),
      error_terminal_(parent.error_terminal_),
      document_(parent.document_),
      verbose_(parent.verbose_),
      buffer_(&buffer) {}

FILE* Console::out_stream() const {
  return out_ != nullptr ? out_ : standard_stream(stdout);
}

FILE* Console::err_stream() const {
  return err_ != nullptr ? err_ : standard_stream(stderr);
}

// Where the console's texts go: standard output, or in document mode the verbose trace on
// standard error (nullptr: nowhere).
FILE* Console::text_stream() const {
  if (!document_) return out_stream();
  return verbose_ ? err_stream() : nullptr;
}

// A console that collects its texts keeps its messages with them: boards run side by side each
// have their own.
void Console::keep_message(Severity severity, std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  (buffer_ != nullptr ? buffer_->messages : messages_).push_back({severity, std::move(text)});
}

int Console::vprint(const char* format, va_list args) {
  if (buffer_ != nullptr) return append_vprintf(buffer_->out, format, args);
  FILE* stream = text_stream();
  return stream != nullptr ? std::vfprintf(stream, format, args) : 0;
}

int Console::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vprint(format, args);
  va_end(args);
  return n;
}

int Console::vmessage(Severity severity, const char* format, va_list args) {
  if (!document_) return vprint(format, args);
  std::string text = format_text(format, args);
  write(text.data(), text.size());
  const int n = static_cast<int>(text.size());
  keep_message(severity, std::move(text));
  return n;
}

int Console::message(Severity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vmessage(severity, format, args);
  va_end(args);
  return n;
}

int Console::veprint(const char* format, va_list args) {
  if (buffer_ != nullptr) {
    std::string text = format_text(format, args);
    buffer_->err += text;
    const int n = static_cast<int>(text.size());
    if (document_) keep_message(Severity::kError, std::move(text));
    return n;
  }
  if (document_) {
    std::string text = format_text(format, args);
    const int n = static_cast<int>(std::fwrite(text.data(), 1, text.size(), err_stream()));
    keep_message(Severity::kError, std::move(text));
    return n;
  }
  // Keep the two streams in order when both go to one terminal or file.
  std::fflush(out_stream());
  return std::vfprintf(err_stream(), format, args);
}

int Console::eprint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = veprint(format, args);
  va_end(args);
  return n;
}

std::vector<ConsoleMessage> Console::take_messages() {
  return std::exchange(messages_, {});
}

void Console::keep_messages(std::vector<ConsoleMessage> messages) {
  messages.insert(messages.end(), std::make_move_iterator(messages_.begin()),
                  std::make_move_iterator(messages_.end()));
  messages_ = std::move(messages);
}

void Console::write_document(std::string_view text) {
  FILE* out = out_stream();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void Console::write_error(std::string_view text) {
  std::fflush(out_stream());
  FILE* err = err_stream();
  std::fwrite(text.data(), 1, text.size(), err);
  std::fflush(err);
}

void Console::write(const void* bytes, size_t count) {
  if (count == 0) return;
  if (buffer_ != nullptr) {
    buffer_->out.append(static_cast<const char*>(bytes), count);
    return;
  }
  if (FILE* stream = text_stream()) std::fwrite(bytes, 1, count, stream);
}

bool Console::is_terminal() const {
  FILE* stream = text_stream();
  return stream != nullptr && ask_terminal(terminal_, stream);
}

bool Console::error_is_terminal() const {
  FILE* stream = err_stream();
  if (!ask_terminal(error_terminal_, stream)) return false;
#ifdef _WIN32
  if (error_terminal_ == TerminalOverride::kTerminal) return true;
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

std::string shown_on_terminal(std::string_view text) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // A text that is UTF-8 carries the C1 controls as U+0080..U+009F; any other text is taken byte
  // by byte, where 0x80..0x9F are those controls themselves (a terminal may obey either).
  const bool utf8 = is_utf8(bytes);
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < bytes.size();) {
    const uint8_t b = bytes[at];
    const size_t n = utf8 ? utf8_sequence(bytes, at) : 1;
    const bool kept = n == 1 && (b == '\0' || b == '\t' || b == '\n');
    const bool c1_byte = !utf8 && b >= 0x80 && b <= 0x9F;
    const bool control = (is_control_sequence(bytes, at, n) && !kept) || c1_byte;
    if (control) {
      shown += '?';
    } else {
      shown.append(text.substr(at, n));
    }
    at += n;
  }
  return shown;
}

void Console::write_received(const void* bytes, size_t count) {
  if (count == 0) return;
  if (!is_terminal()) {
    write(bytes, count);
    return;
  }
  const std::string shown =
      shown_on_terminal(std::string_view(static_cast<const char*>(bytes), count));
  write(shown.data(), shown.size());
}

}  // namespace kvx
