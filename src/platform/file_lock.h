#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace kvx {

enum class LockWait {
  kHeld,    // the lock is ours
  kBusy,    // someone else held it for the whole wait
  kFailed,  // the lock file cannot be used (the error says why)
};

/// An exclusive advisory lock on a lock file. The file is opened once and stays open; the lock is
/// taken and dropped around each use. Separate lock objects exclude each other also within one
/// process, so threads can stand in for processes in tests. A lock file that
/// remove_stale_lock_files took away while it was open here is made again when the lock is next
/// taken, so that every holder holds the file its path names.
///
/// The lock file's bytes may also hold a small record that is read and written only under the
/// lock (state that need not survive a reboot, so it is written in place without a flush).
class FileLock {
 public:
  /// Opens the lock file, creating it with `mode` when missing. Not locked yet.
  [[nodiscard]] bool open(const std::string& path, unsigned mode, std::string* error);
  bool is_open() const { return fd_.valid(); }

  /// Waits as long as it takes.
  [[nodiscard]] bool lock(std::string* error);
  /// Waits at most `timeout_ms`.
  [[nodiscard]] LockWait lock_within(uint32_t timeout_ms, std::string* error);
  void unlock();
  bool held() const { return held_; }

  /// Reads the record at `offset`; bytes past the file's end read as zeros.
  [[nodiscard]] bool read_record(size_t offset, std::span<uint8_t> bytes, std::string* error) const;
  [[nodiscard]] bool write_record(size_t offset, std::span<const uint8_t> bytes,
                                  std::string* error);

  /// Drops the lock and closes the file.
  void release();

 private:
  /// One attempt that does not wait: kHeld, kBusy or kFailed.
  [[nodiscard]] LockWait try_lock(std::string* error);
#ifndef _WIN32
  /// With the lock taken: kHeld when the path still names the open file, else kBusy (the path is
  /// opened again) or kFailed.
  [[nodiscard]] LockWait confirm(std::string* error);
  // The open file, so that confirming the path takes one look at it.
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
#endif

  std::string path_;
  unsigned mode_ = 0;
  UniqueFd fd_;
  bool held_ = false;
};

/// Removes the lock files in `directory` whose names start with `prefix` and end in ".lock" that
/// nobody holds and that were made or changed more than `stale_seconds` ago, so that a directory of
/// lock files named for things that come and go does not grow without end. Sound against a
/// FileLock that has such a file open: the file is removed only under its lock, and a FileLock
/// checks after taking its lock that its path still names its file. On Windows a file is removed
/// only when nobody has it open at all.
void remove_stale_lock_files(const std::string& directory, const std::string& prefix,
                             int64_t stale_seconds);

/// Whether the lock files of `directory` are due for remove_stale_lock_files: true at most once
/// every `every_seconds` for all processes together, as a marker file there tells (renewed by the
/// call that answers true), and always when the marker cannot be read or made.
[[nodiscard]] bool lock_sweep_due(const std::string& directory, int64_t every_seconds);
/// The marker's name: no sweep takes it for a lock file.
inline constexpr char kLockSweepMarker[] = "swept.stamp";

/// A directory for this user's lock files that no other user can write: DIR/kvx under
/// $XDG_RUNTIME_DIR, else /tmp/kvx-UID. Created with mode 0700 when missing; refused when it is
/// not a directory of ours that only we can use. On Windows: kvx in the user's own temporary
/// directory, which other users cannot reach.
[[nodiscard]] bool user_lock_directory(std::string* directory, std::string* error);

}  // namespace kvx
