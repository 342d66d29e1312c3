/*
 * Takes an exclusive advisory flock on a lock file and reads and writes fixed-position records in
 * that file through the same descriptor. open() creates or opens the file without following a
 * final symbolic link and remembers its device and inode. lock() and try_lock() take the flock and
 * then confirm that the path still names that same file; when it was removed in between, they
 * reopen the path and retry, up to kMostReopens times. remove_stale_lock_files deletes old, unheld
 * files only while holding their lock, which is why that confirmation is needed.
 * user_lock_directory picks a private per-user directory, and lock_sweep_due limits how often
 * sweeps run by using a marker file's modification time.
 */
#include "platform/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/path_error.h"

namespace kvx {

namespace {

// Reads errno when it is called, so it must be called straight after the failing system call,
// before anything else can change errno.
std::string os_error(const std::string& path, const char* what) {
  return path_error(path, std::string(what) + ": " + std::strerror(errno));
}

// Makes `path` a directory only this user can use, or checks that it already is one.
bool private_directory(const std::string& path, std::string* error) {
  // EEXIST is accepted because the checks below decide whether an existing entry will do; the
  // umask can only remove bits from 0700.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = os_error(path, "cannot create directory");
    return false;
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link at the path is seen as a link and fails the S_ISDIR
  // test instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) {
    *error = os_error(path, "cannot inspect");
    return false;
  }
  // Refuses entries owned by another user or with any group or other permission bit; for example,
  // mode 0750 gives 0750 & 077 = 050 and fails.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = path_error(path, "not a private directory of this user");
    return false;
  }
  return true;
}

// A lock file removed and made again this often while we try to take it is not one to use.
constexpr int kMostReopens = 8;

int open_lock_file(const std::string& path, unsigned mode) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link; `mode` applies only
  // when O_CREAT actually creates the file.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
}

bool same_file(const struct stat& a, const struct stat& b) {
  // Device plus inode identify a file apart from its name, so a file that is removed and made
  // again under the same path compares unequal.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the lock file and notes which file it is.
int open_noted(const std::string& path, unsigned mode, struct stat* opened) {
  const int fd = open_lock_file(path, mode);
  // A negative fd is returned as it is; a descriptor whose fstat fails is closed, so any
  // descriptor returned has `opened` filled in.
  if (fd >= 0 && ::fstat(fd, opened) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// With the lock taken on `fd` (the file `opened`): kHeld when `path` still names that file.
// Otherwise the file was removed meanwhile (its lock excludes nobody any more): the lock is
// dropped and the path opened again, and kBusy asks for another try.
LockWait confirm_named(const std::string& path, unsigned mode, UniqueFd& fd, struct stat* opened,
                       std::string* error) {
  struct stat named {};
  // When lstat fails (the name is gone) or finds another inode, the flock is on an orphaned file
  // and protects nothing.
  if (::lstat(path.c_str(), &named) == 0 && same_file(*opened, named)) return LockWait::kHeld;
  (void)::flock(fd.get(), LOCK_UN);
  // Reopening creates a new file if the name is gone and overwrites `opened` with its identity, so
  // the next confirmation compares against the new file.
  fd.reset(open_noted(path, mode, opened));
  if (!fd.valid()) {
    *error = os_error(path, "cannot open lock file");
    return LockWait::kFailed;
  }
  return LockWait::kBusy;
}

}  // namespace

bool FileLock::open(const std::string& path, unsigned mode, std::string* error) {
  release();
  struct stat opened {};
  fd_.reset(open_noted(path, mode, &opened));
  if (!fd_.valid()) {
    *error = os_error(path, "cannot open lock file");
    return false;
  }
  path_ = path;
  mode_ = mode;
  device_ = static_cast<uint64_t>(opened.st_dev);
  inode_ = static_cast<uint64_t>(opened.st_ino);
  return true;
}

LockWait FileLock::confirm(std::string* error) {
  struct stat opened {};
  // same_file reads only st_dev and st_ino, so a stat with just those two fields filled is enough
  // for confirm_named.
  opened.st_dev = static_cast<dev_t>(device_);
  opened.st_ino = static_cast<ino_t>(inode_);
  const LockWait named = confirm_named(path_, mode_, fd_, &opened, error);
  // Copied back on every result because confirm_named may have reopened the path and replaced the
  // identity.
  device_ = static_cast<uint64_t>(opened.st_dev);
  inode_ = static_cast<uint64_t>(opened.st_ino);
  return named;
}

bool FileLock::lock(std::string* error) {
  // Each round blocks until the lock is granted; kBusy from confirm means the file was replaced,
  // and the new descriptor must be locked from scratch.
  for (int tries = 0; tries < kMostReopens; ++tries) {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      // A signal that interrupts the blocking wait restarts it instead of failing.
      if (errno == EINTR) continue;
      *error = os_error(path_, "cannot lock");
      return false;
    }
    switch (confirm(error)) {
      case LockWait::kHeld:
        held_ = true;
        return true;
      case LockWait::kFailed:
        return false;
      case LockWait::kBusy:
        break;
    }
  }
  *error = path_ + ": cannot lock: the file keeps being removed";
  return false;
}

LockWait FileLock::try_lock(std::string* error) {
  for (int tries = 0; tries < kMostReopens; ++tries) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      // EINTR is reported as kBusy, the same as a lock held elsewhere, and the caller decides
      // whether to try again.
      if (errno == EWOULDBLOCK || errno == EINTR) return LockWait::kBusy;
      *error = os_error(path_, "cannot lock");
      return LockWait::kFailed;
    }
    const LockWait named = confirm(error);
    if (named == LockWait::kHeld) held_ = true;
    if (named != LockWait::kBusy) return named;
  }
  // Reached only after kMostReopens replacements in a row; no error text is set.
  return LockWait::kBusy;
}

void FileLock::unlock() {
  // held_ keeps this from unlocking a lock this object did not take.
  if (held_) (void)::flock(fd_.get(), LOCK_UN);
  held_ = false;
}

bool FileLock::read_record(size_t offset, std::span<uint8_t> bytes, std::string* error) const {
  // Zero-filled first, so bytes past the end of the file read as 0; for a 12-byte file, reading 4
  // bytes at offset 10 gives two file bytes and then 0, 0.
  std::fill(bytes.begin(), bytes.end(), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = os_error(path_, "cannot read");
      return false;
    }
    // Zero bytes read means end of file, which is not an error; the rest of the buffer stays zero.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileLock::write_record(size_t offset, std::span<const uint8_t> bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that moves no bytes also ends with failure, so the loop cannot spin forever.
    if (n <= 0) {
      *error = os_error(path_, "cannot write");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool user_lock_directory(std::string* directory, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  // An XDG_RUNTIME_DIR value is used only when it is absolute; otherwise a per-uid name such as
  // /tmp/kvx-1000 is used, whose owner and mode private_directory then checks.
  if (runtime != nullptr && runtime[0] == '/') {
    path = std::string(runtime) + "/kvx";
  } else {
    path = "/tmp/kvx-" + std::to_string(::geteuid());
  }
  if (!private_directory(path, error)) return false;
  *directory = path;
  return true;
}

bool lock_sweep_due(const std::string& directory, int64_t every_seconds) {
  const std::string marker = directory + "/" + kLockSweepMarker;
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  struct stat st {};
  // A sweep is not due only when the marker is a regular file modified less than every_seconds
  // ago; a modification time in the future also makes a sweep due.
  if (::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      now >= static_cast<int64_t>(st.st_mtime) &&
      now - static_cast<int64_t>(st.st_mtime) < every_seconds) {
    return false;
  }
  // O_NONBLOCK keeps a FIFO at the marker name from blocking the open, and O_NOFOLLOW refuses a
  // link there.
  UniqueFd fd(
      ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  // futimens with nullptr sets the times to now to record this sweep; when this fails, the sweep
  // is still reported as due.
  if (fd.valid()) (void)::futimens(fd.get(), nullptr);
  return true;
}

void remove_stale_lock_files(const std::string& directory, const std::string& prefix,
                             int64_t stale_seconds) {
  static constexpr std::string_view kSuffix = ".lock";
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return;
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    // Only names of the form prefix…".lock" are considered; with prefix "remote-", "remote-a.lock"
    // matches and "board-a.lock" does not.
    if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
    struct stat named {};
    // Skips entries that are not regular files, belong to another user, or were modified less than
    // stale_seconds ago.
    if (::fstatat(::dirfd(d), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
        now - static_cast<int64_t>(named.st_mtime) < stale_seconds) {
      continue;
    }
    UniqueFd fd(::openat(::dirfd(d), entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    // When the non-blocking lock fails, someone holds the file, so it is left in place.
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Removed only under its lock, and only while the name is still this file's: a FileLock
    // that has it open finds it gone when it next takes the lock, and makes a new one.
    struct stat open_file {};
    // Identity is checked again after locking because the name may have been replaced between
    // readdir and taking the lock.
    if (::fstat(fd.get(), &open_file) == 0 &&
        ::fstatat(::dirfd(d), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(open_file, named)) {
      (void)::unlinkat(::dirfd(d), entry->d_name, 0);
    }
  }
  ::closedir(d);
}

}  // namespace kvx
