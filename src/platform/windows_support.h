#pragma once

// Windows only: text conversions between the tool's UTF-8 strings and the wide strings of the
// W functions, the one mapping of GetLastError codes to the tool's error texts, and an owned
// handle.

#include <windows.h>

#include <string>
#include <utility>

namespace kvx {

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(const std::string& text);

/// UTF-16 to UTF-8.
std::string narrow(const std::wstring& text);

/// The errno value closest to a GetLastError code.
int errno_of(DWORD code);

/// The reason text of a GetLastError code, the same words strerror gives for the POSIX build.
std::string windows_error_text(DWORD code);

/// Owns one kernel handle.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { (void)close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle) {
    (void)close();
    handle_ = handle;
  }
  /// Closes now; false when CloseHandle failed.
  bool close() {
    if (!valid()) return true;
    return CloseHandle(release()) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace kvx
