#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/atomic_file_names.h"
#include "platform/unique_fd.h"

namespace kvx {

namespace {

using atomic_file_names::is_temp_name;
using atomic_file_names::kStaleTempSeconds;
using atomic_file_names::kTempMark;
using atomic_file_names::kTempRandom;

std::string os_error(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Removes our own temporary files that are stale: regular files of ours, not touched for a
// while. A younger one may belong to a writer still at work.
void remove_stale_temps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  while (const dirent* entry = ::readdir(d)) {
    if (!is_temp_name(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - static_cast<int64_t>(st.st_mtime) < kStaleTempSeconds) continue;
    (void)::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// The file to replace: the path itself, or the regular file a symbolic link at it leads to.
// Anything else that exists there (a device, a FIFO, a directory, a dangling link) is refused.
bool replacement_target(const std::string& path, std::string* target, mode_t* mode,
                        std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = os_error(path);
      return false;
    }
    if (::lstat(path.c_str(), &st) == 0) {
      *error = path + ": a symbolic link to nothing";
      return false;
    }
    *target = path;
    *mode = 0644;
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  *mode = st.st_mode & 07777;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    *target = path;
    return true;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    *error = os_error(path);
    return false;
  }
  *target = resolved;
  std::free(resolved);
  return true;
}

}  // namespace

FileWrite write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                            std::string* error, Durability durability) {
  const bool synced = durability == Durability::kSynced;
  if (path.empty()) {
    *error = "empty file name";
    return FileWrite::kCreateFailed;
  }
  std::string target;
  mode_t mode = 0;
  if (!replacement_target(path, &target, &mode, error)) return FileWrite::kRefused;
  const std::string dir = directory_of(target);
  remove_stale_temps(dir);

  std::string temp = target + std::string(kTempMark) + std::string(kTempRandom, 'X');
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *error = os_error(path);
    return FileWrite::kCreateFailed;
  }
  FileWrite result = FileWrite::kOk;
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) ||
      (synced && ::fsync(fd.get()) != 0)) {
    *error = os_error(path);
    result = FileWrite::kShortWrite;
  }
  if (fd.close() != 0 && result == FileWrite::kOk) {
    *error = os_error(path);
    result = FileWrite::kShortWrite;
  }
  if (result == FileWrite::kOk && ::rename(temp.c_str(), target.c_str()) != 0) {
    *error = os_error(path);
    result = FileWrite::kCreateFailed;
  }
  if (result != FileWrite::kOk) {
    ::unlink(temp.c_str());
    return result;
  }
  if (!synced) return FileWrite::kOk;
  // Make the rename itself durable.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.valid()) (void)::fsync(dir_fd.get());
  return FileWrite::kOk;
}

FileRead open_regular_file(const std::string& path, UniqueFd* fd, uint64_t* size,
                           std::string* error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
  fd->reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd->valid()) {
    const bool missing = errno == ENOENT;
    *error = os_error(path);
    return missing ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) {
    *error = os_error(path);
    fd->reset();
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    fd->reset();
    return FileRead::kFailed;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return FileRead::kOk;
}

}  // namespace kvx
