#include "platform/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/atomic_file_os.h"
#include "platform/path_error.h"
#include "platform/windows_support.h"

namespace kvx::atomic_file_os {

namespace {

std::string os_error(const std::string& path, DWORD code = GetLastError()) {
  return path_error(path, windows_error_text(code));
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" lies in the current directory of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  // Keep the separator of a root: "\", "C:\".
  if (slash == 0 || path[slash - 1] == ':') return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && !is_separator(dir.back()) && dir.back() != ':') return dir + "\\" + name;
  return dir + name;
}

// Opens an existing file or directory for reading its attributes only; links are followed.
HANDLE open_existing(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A file on a disk that is not a directory: the Windows form of a regular file.
bool is_regular(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int64_t unix_seconds(const FILETIME& time) {
  // FILETIME counts 100 ns steps from 1601-01-01; 11644473600 s lie between 1601 and 1970.
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
}

int64_t now_seconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return unix_seconds(now);
}

bool write_all(HANDLE file, std::span<const uint8_t> bytes) {
  constexpr size_t kLargestWrite = 1u << 30;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kLargestWrite));
    if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

// Anything else that exists there (a device, a directory, a dangling link) is refused.
FileWrite find_target(const std::string& path, Target* target, std::string* error) {
  const std::wstring wide = widen(path);
  Handle file(open_existing(wide, 0));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      *error = os_error(path, code);
      return FileWrite::kRefused;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      *error = path_error(path, "a symbolic link to nothing");
      return FileWrite::kRefused;
    }
    target->path = path;
    return FileWrite::kOk;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!is_regular(file.get(), &info)) {
    *error = path_error(path, "not a regular file");
    return FileWrite::kRefused;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    target->path = path;
    return FileWrite::kOk;
  }
  wchar_t resolved[32768];
  const DWORD n = GetFinalPathNameByHandleW(file.get(), resolved, std::size(resolved),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= std::size(resolved)) {
    *error = os_error(path);
    return FileWrite::kRefused;
  }
  target->path = narrow(std::wstring(resolved, n));
  return FileWrite::kOk;
}

// Our own temporary files only: regular files of our naming, not touched for a while. A younger
// one may belong to a writer still at work.
void remove_stale_temps(const Target& target) {
  const std::string dir = directory_of(target.path);
  WIN32_FIND_DATAW entry{};
  // Only names with the mark are listed: a scan on every write must stay cheap.
  std::string pattern = join(dir, "*");
  pattern.append(kTempMark).push_back('*');
  const HANDLE find = FindFirstFileExW(widen(pattern).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  const int64_t now = now_seconds();
  do {
    const std::string name = narrow(entry.cFileName);
    if (!is_temp_name(name)) continue;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    if (now - unix_seconds(entry.ftLastWriteTime) < kStaleTempSeconds) continue;
    (void)DeleteFileW(widen(join(dir, name)).c_str());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

bool create_temp(const std::string& path, const Target& target, TempFile* temp,
                 std::string* error) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kTries = 100;
  // Not secret, only distinct: CREATE_NEW refuses a name in use and the next one is tried.
  uint64_t state = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                   static_cast<uint64_t>(GetCurrentThreadId()) << 16;
  DWORD code = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < kTries; ++attempt) {
    std::string name = target.path + std::string(kTempMark);
    for (size_t i = 0; i < kTempRandom; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      name += kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    HANDLE handle = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temp->file.reset(handle);
      temp->path = name;
      return true;
    }
    code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  *error = os_error(path, code);
  return false;
}

bool write_temp(const std::string& path, const Target&, TempFile& temp,
                std::span<const uint8_t> bytes, bool synced, std::string* error) {
  if (write_all(temp.file.get(), bytes) && (!synced || FlushFileBuffers(temp.file.get()))) {
    return true;
  }
  *error = os_error(path);
  return false;
}

bool close_temp(const std::string& path, TempFile& temp, std::string* error) {
  if (temp.file.close()) return true;
  *error = os_error(path);
  return false;
}

// A rename over the target: atomic for readers, and with write-through the rename itself is on
// the disk when it returns.
bool rename_over(const std::string& path, const TempFile& temp, const Target& target, bool synced,
                 std::string* error) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (synced ? MOVEFILE_WRITE_THROUGH : 0);
  if (MoveFileExW(widen(temp.path).c_str(), widen(target.path).c_str(), flags)) return true;
  *error = os_error(path);
  return false;
}

void remove_temp(const TempFile& temp) {
  (void)DeleteFileW(widen(temp.path).c_str());
}

}  // namespace kvx::atomic_file_os

namespace kvx {

using atomic_file_os::is_regular;
using atomic_file_os::open_existing;
using atomic_file_os::os_error;

FileRead open_regular_file(const std::string& path, UniqueFd* fd, uint64_t* size,
                           std::string* error) {
  fd->reset();
  // Shared with writers and deleters: a reader stands in no one's way that the system lets pass.
  Handle file(open_existing(widen(path), GENERIC_READ));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    *error = os_error(path, code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileRead::kMissing
                                                                        : FileRead::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!is_regular(file.get(), &info)) {
    *error = path_error(path, "not a regular file");
    return FileRead::kFailed;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    *error = os_error(path, ERROR_TOO_MANY_OPEN_FILES);
    return FileRead::kFailed;
  }
  (void)file.release();  // the descriptor owns the handle now
  fd->reset(descriptor);
  *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return FileRead::kOk;
}

namespace {

// A change this long before a stamp cannot share its file times with a later one, on any file
// system's time resolution (FAT keeps two seconds).
constexpr int64_t kSettledNs = 3'000'000'000;

}  // namespace

bool patch_file(const std::string& path, std::span<const FilePatch> patches, std::string* error) {
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *error = os_error(path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!is_regular(file.get(), &info)) {
    *error = path_error(path, "not a regular file");
    return false;
  }
  for (const FilePatch& patch : patches) {
    size_t done = 0;
    while (done < patch.bytes.size()) {
      OVERLAPPED at{};
      const uint64_t offset = patch.offset + done;
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(patch.bytes.size() - done, 1u << 30));
      DWORD n = 0;
      if (!WriteFile(file.get(), patch.bytes.data() + done, chunk, &n, &at) || n == 0) {
        *error = os_error(path);
        return false;
      }
      done += n;
    }
  }
  if (!file.close()) {
    *error = os_error(path);
    return false;
  }
  return true;
}

FileRead stamp_file(const std::string& path, FileStamp* stamp, std::string* error) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  Handle file(open_existing(widen(path), FILE_READ_ATTRIBUTES));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    *error = os_error(path, code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileRead::kMissing
                                                                        : FileRead::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times)) {
    *error = os_error(path);
    return FileRead::kFailed;
  }
  const auto nanoseconds = [](int64_t ticks) { return ticks * 100; };
  *stamp = {};
  stamp->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modified_ns = nanoseconds(times.LastWriteTime.QuadPart);
  stamp->changed_ns = nanoseconds(times.ChangeTime.QuadPart);
  stamp->device = info.dwVolumeSerialNumber;
  stamp->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const int64_t now_ns = nanoseconds(
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
  stamp->settled = now_ns - std::max(stamp->modified_ns, stamp->changed_ns) >= kSettledNs;
  return FileRead::kOk;
}

}  // namespace kvx
