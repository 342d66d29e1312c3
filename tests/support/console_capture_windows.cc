#include "support/console_capture.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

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

void ConsoleCapture::open_stream(Stream& stream) {
  stream.file = fresh_stream();
}

std::string ConsoleCapture::close_stream(Stream& stream) {
  std::fflush(stream.file);
  std::rewind(stream.file);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream.file)) != 0) text.append(buffer, n);
  std::fclose(stream.file);
  stream = {};
  return text;
}

}  // namespace kvx::testing
