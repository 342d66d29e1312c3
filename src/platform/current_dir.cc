/*
 * Answers where the process runs and whether a path is absolute, with Win32 calls on Windows and
 * POSIX ones elsewhere.
 */
#include "platform/current_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <cctype>

#include "platform/windows_support.h"
#else
#include <unistd.h>
#endif

namespace kvx {

bool platform_current_dir(std::string* dir) {
#ifdef _WIN32
  wchar_t buffer[kPathMax];
  const DWORD n = GetCurrentDirectoryW(kPathMax, buffer);
  // n counts characters without the zero; n at or over kPathMax is the size GetCurrentDirectoryW
  // would need, so the directory did not fit.
  if (n == 0 || n >= kPathMax) return false;
  *dir = narrow(std::wstring(buffer, n));
  return true;
#else
  char buffer[kPathMax];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
  *dir = buffer;
  return true;
#endif
}

bool platform_is_absolute_path(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
#ifdef _WIN32
  if (path[0] == '\\' || path[0] == '/') return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
#else
  return path[0] == '/';
#endif
}

}  // namespace kvx
