#include "platform/directory.h"

#include <windows.h>

#include <cstdint>

#include "platform/path_error.h"
#include "platform/windows_support.h"

namespace kvx {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_directories(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "empty directory name";
    return false;
  }
  // Create each prefix in turn; another process creating the same one at once is fine. Prefixes
  // that exist already (a drive, a share) are passed over.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && !is_separator(path[pos])) continue;
    const std::string prefix = path.substr(0, pos);
    if (is_directory(prefix)) continue;
    if (!CreateDirectoryW(widen(prefix).c_str(), nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS) continue;
      *error = path_error(prefix, "cannot create directory: " + windows_error_text(code));
      return false;
    }
  }
  if (!is_directory(path)) {
    *error = path_error(path, "not a directory");
    return false;
  }
  return true;
}

bool make_fresh_directory(const std::string& prefix, std::string* path, std::string* error) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kTries = 100;
  // Not secret, only distinct: a name taken already is simply tried again.
  uint64_t seed = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  for (unsigned attempt = 0; attempt < kTries; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    // The directory inherits the security of its parent: the user's own temporary directory.
    if (CreateDirectoryW(widen(name).c_str(), nullptr)) {
      *path = name;
      return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      *error = path_error(prefix, "cannot create directory: " + windows_error_text(code));
      return false;
    }
  }
  *error = prefix + ": cannot create directory: " + windows_error_text(ERROR_ALREADY_EXISTS);
  return false;
}

}  // namespace kvx
