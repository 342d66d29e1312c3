#include "support/console_capture.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace kvx::testing {

// No memory streams here: each capture is an anonymous temporary file, read back when taken.

namespace {

// msvcrt's tmpfile() picks names that test processes running side by side race for (the loser
// gets no stream); a name with this process's ID, deleted on close, cannot clash.
FILE* fresh_stream() {
  static std::atomic<unsigned> serial{0};
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH) std::abort();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(dir, length) + L"kvx-console-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++) + L".tmp";
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;  // left by an earlier process
      break;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      break;
    }
    if (FILE* stream = _fdopen(fd, "w+b")) return stream;
    _close(fd);
    break;
  }
  std::abort();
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
