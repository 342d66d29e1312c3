#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace kvx {

/// An exclusive advisory lock on a lock file, held until the object goes. Separate lock objects
/// exclude each other also within one process, so threads can stand in for processes in tests.
class FileLock {
 public:
  /// Creates the lock file when missing and waits until the lock is ours.
  [[nodiscard]] static bool acquire(const std::string& path, FileLock* lock, std::string* error);

  bool held() const { return fd_.valid(); }
  // Closing the descriptor drops the flock.
  void release() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

}  // namespace kvx
