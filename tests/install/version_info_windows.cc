// Prints the version resource of each program named on the command line as Explorer's Properties
// read it: the numeric versions, the language of the strings and the strings themselves.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// String values looked up under the first translation's block, printed in this order.
constexpr const char* kStrings[] = {"ProductName",   "ProductVersion", "FileDescription",
                                    "FileVersion",   "InternalName",   "OriginalFilename",
                                    "LegalCopyright"};

// Each DWORD holds two 16-bit parts, high word first: ms 0x00010002 and ls 0x00030004 print as
// 1.2.3.4.
void print_version(const char* label, DWORD ms, DWORD ls) {
  std::printf("%s: %lu.%lu.%lu.%lu\n", label, static_cast<unsigned long>(HIWORD(ms)),
              static_cast<unsigned long>(LOWORD(ms)), static_cast<unsigned long>(HIWORD(ls)),
              static_cast<unsigned long>(LOWORD(ls)));
}

// Returns false for a missing or unreadable resource or one with no translation; the numeric
// versions print before the translation lookup, so a file that fails there still shows them.
bool show(const char* path) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &unused);
  if (size == 0) {
    std::printf("%s: no version resource\n", path);
    return false;
  }
  std::vector<char> info(size);
  void* value = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path, 0, size, info.data()) ||
      !VerQueryValueA(info.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("%s: unreadable version resource\n", path);
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  print_version("file", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  print_version("product", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length) ||
      length < 2 * sizeof(WORD)) {
    std::printf("%s: no translation\n", path);
    return false;
  }
  const auto* translation = static_cast<const WORD*>(value);
  char block[32];
  // Language and code page as eight hex digits, for example 0x0409 and 0x04b0 give "040904b0", the
  // block name each string key is built from.
  std::snprintf(block, sizeof block, "%04x%04x", translation[0], translation[1]);
  std::printf("strings: %s\n", block);
  for (const char* name : kStrings) {
    char key[96];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%s\\%s", block, name);
    const bool found = VerQueryValueA(info.data(), key, &value, &length) && length > 0;
    std::printf("%s: %s\n", name, found ? static_cast<const char*>(value) : "(none)");
  }
  return true;
}

}  // namespace

// With no arguments ok starts false and the exit code is 1; show comes first in `show(...) && ok`,
// so every file is shown even after a failure.
int main(int argc, char** argv) {
  bool ok = argc > 1;
  for (int i = 1; i < argc; ++i) {
    ok = show(argv[i]) && ok;
  }
  return ok ? 0 : 1;
}
