#pragma once

#include <string>

namespace kvx {

/// An exclusive advisory lock on a lock file, held until the object goes. Separate lock objects
/// exclude each other also within one process, so threads can stand in for processes in tests.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Creates the lock file when missing and waits until the lock is ours.
  [[nodiscard]] static bool acquire(const std::string& path, FileLock* lock, std::string* error);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace kvx
