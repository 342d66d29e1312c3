/*
 * Provides the same FileLock interface on Windows with LockFileEx on a single byte at a high
 * offset, reading and writing records with positioned ReadFile and WriteFile calls through the
 * same handle. open() opens the file with sharing that permits deletion, refuses reparse points
 * and directories, and hands the handle to a C runtime descriptor kept in fd_. Stale files are
 * removed by an exclusive open with delete-on-close, which fails while any handle is open, so
 * lock() and try_lock() need no identity check; instead, open() retries briefly on the sharing
 * violation such a removal causes. Sweep timing compares FILETIME values, converted to seconds, on
 * a marker file.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/path_error.h"
#include "platform/windows_support.h"

namespace kvx {

namespace {

// The lock covers one byte far past any record, so that records stay readable and writable
// through the same handle while it is held (Windows byte-range locks are mandatory).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The default argument reads GetLastError at the call site, so it must come straight after the
// failing call; callers that already captured a code pass it instead.
std::string os_error(const std::string& path, const char* what, DWORD code = GetLastError()) {
  return path_error(path, std::string(what) + ": " + windows_error_text(code));
}

// How often an open that meets a lock file being removed tries again, a millisecond apart.
constexpr int kSharingRetries = 100;

// Looks up the operating system handle behind the C runtime descriptor; ownership stays with the
// descriptor.
HANDLE handle_of(const UniqueFd& fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd.get()));
}

// Splits a 64-bit offset into OVERLAPPED's two 32-bit halves; for example, 0x100000008 gives
// Offset 8 and OffsetHigh 1.
OVERLAPPED at(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// Locks the single byte at offset 0x7FFFFFFF × 2^32; without LOCKFILE_FAIL_IMMEDIATELY, LockFileEx
// waits on this synchronous handle until the lock is granted.
bool lock_file(const UniqueFd& fd, DWORD flags) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &where) != 0;
}

}  // namespace

bool FileLock::open(const std::string& path, unsigned mode, std::string* error) {
  release();
  // Security comes from the directory the lock file is made in; a link in its place is refused.
  const std::wstring wide = widen(path);
  const auto open_file = [&] {
    // FILE_SHARE_DELETE lets others remove the file while it is open here, and OPEN_ALWAYS creates
    // it when absent; FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so the
    // attribute check below can refuse it.
    return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  Handle file(open_file());
  // remove_stale_lock_files has the file to itself for a moment while it removes it.
  for (int tries = 0;
       !file.valid() && GetLastError() == ERROR_SHARING_VIOLATION && tries < kSharingRetries;
       ++tries) {
    // Up to kSharingRetries waits of about a millisecond each before the sharing violation is
    // reported.
    platform_sleep_ms(1);
    file.reset(open_file());
  }
  if (!file.valid()) {
    *error = os_error(path, "cannot open lock file");
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    *error = os_error(path, "cannot open lock file");
    return false;
  }
  // A link or directory at the path is refused; an access-denied code is given explicitly because
  // no failing call has set one.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    *error = os_error(path, "cannot open lock file", ERROR_ACCESS_DENIED);
    return false;
  }
  // If this fails, `file` still owns the handle and closes it on return.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDWR);
  if (descriptor < 0) {
    *error = os_error(path, "cannot open lock file", ERROR_TOO_MANY_OPEN_FILES);
    return false;
  }
  (void)file.release();  // the descriptor owns the handle now
  fd_.reset(descriptor);
  path_ = path;
  mode_ = mode;
  return true;
}

bool FileLock::lock(std::string* error) {
  if (!lock_file(fd_, 0)) {
    *error = os_error(path_, "cannot lock");
    return false;
  }
  held_ = true;
  return true;
}

LockWait FileLock::try_lock(std::string* error) {
  if (lock_file(fd_, LOCKFILE_FAIL_IMMEDIATELY)) {
    held_ = true;
    return LockWait::kHeld;
  }
  // ERROR_LOCK_VIOLATION is the result when another handle holds the byte; ERROR_IO_PENDING is
  // also treated as kBusy.
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockWait::kBusy;
  *error = os_error(path_, "cannot lock", code);
  return LockWait::kFailed;
}

void FileLock::unlock() {
  if (held_) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    (void)UnlockFileEx(handle_of(fd_), 0, 1, 0, &where);
  }
  held_ = false;
}

bool FileLock::read_record(size_t offset, std::span<uint8_t> bytes, std::string* error) const {
  // Zero-filled first, so bytes past the end of the file read as 0.
  std::fill(bytes.begin(), bytes.end(), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED where = at(offset + done);
    DWORD n = 0;
    if (!ReadFile(handle_of(fd_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                  &where)) {
      const DWORD code = GetLastError();
      // A synchronous ReadFile at or past the end of the file can fail with ERROR_HANDLE_EOF
      // instead of returning 0 bytes; both cases end the read with success.
      if (code == ERROR_HANDLE_EOF) break;
      *error = os_error(path_, "cannot read", code);
      return false;
    }
    if (n == 0) break;
    done += n;
  }
  return true;
}

bool FileLock::write_record(size_t offset, std::span<const uint8_t> bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED where = at(offset + done);
    DWORD n = 0;
    // A write that moves no bytes ends with failure, so the loop cannot spin.
    if (!WriteFile(handle_of(fd_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   &where) ||
        n == 0) {
      *error = os_error(path_, "cannot write");
      return false;
    }
    done += n;
  }
  return true;
}

bool user_lock_directory(std::string* directory, std::string* error) {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
  // is too small, so n > MAX_PATH means the path did not fit.
  const DWORD n = GetTempPathW(std::size(temp), temp);
  if (n == 0 || n > MAX_PATH) {
    *error = "the temporary directory: cannot find it";
    return false;
  }
  // The path from GetTempPathW ends with a backslash, so "kvx" is appended without a separator.
  const std::string path = narrow(std::wstring(temp, n)) + "kvx";
  const std::wstring wide = widen(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = os_error(path, "cannot create directory");
    return false;
  }
  // Only the directory and reparse-point attributes are checked here; the owner and access rights
  // are not examined.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *error = path_error(path, "not a private directory of this user");
    return false;
  }
  *directory = path;
  return true;
}

bool lock_sweep_due(const std::string& directory, int64_t every_seconds) {
  std::string marker = directory;
  // A separator is added only when the directory does not already end with one.
  if (!marker.empty() && marker.back() != '\\' && marker.back() != '/') marker += '\\';
  marker += kLockSweepMarker;
  const std::wstring wide = widen(marker);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond intervals; dividing by 10,000,000 gives whole seconds, and
  // since both values share one epoch, their difference is elapsed seconds.
  const auto seconds = [](const FILETIME& t) {
    return static_cast<int64_t>(
        ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000u);
  };
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A marker that is missing, is a directory or link, has a future time, or is at least
  // every_seconds old makes a sweep due.
  if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      seconds(now) >= seconds(data.ftLastWriteTime) &&
      seconds(now) - seconds(data.ftLastWriteTime) < every_seconds) {
    return false;
  }
  Handle file(CreateFileW(
      wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // Only the last-write time is set to now, which is all that FILE_WRITE_ATTRIBUTES access is
  // needed for.
  if (file.valid()) (void)SetFileTime(file.get(), nullptr, nullptr, &now);
  return true;
}

void remove_stale_lock_files(const std::string& directory, const std::string& prefix,
                             int64_t stale_seconds) {
  std::string folder = directory;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  WIN32_FIND_DATAW entry{};
  // The wildcard pattern filters names; prefix "remote-" matches "remote-a.lock", and the search
  // fails harmlessly when nothing matches.
  const HANDLE find = FindFirstFileExW(widen(folder + prefix + "*.lock").c_str(), FindExInfoBasic,
                                       &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<int64_t>(
        ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000u);
  };
  do {
    // Directories, links, and files written less than stale_seconds ago are skipped; unlike the
    // POSIX sweep, the owner is not checked.
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        seconds(now) - seconds(entry.ftLastWriteTime) < stale_seconds) {
      continue;
    }
    // Shared with nobody: the open fails while any process has the file open (and so may hold
    // or be about to take its lock); once it is ours, closing it removes it.
    const HANDLE file = CreateFileW(
        widen(folder + narrow(entry.cFileName)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A failed open (the file is in use, or access is denied) simply leaves the file in place.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

}  // namespace kvx
