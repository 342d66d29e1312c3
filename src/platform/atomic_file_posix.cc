#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/atomic_file_os.h"
#include "platform/link_rule.h"
#include "platform/path_error.h"
#include "platform/unique_fd.h"

namespace kvx::atomic_file_os {

namespace {

std::string os_error(const std::string& path) {
  return errno_error(path, errno);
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

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Pushes the components of `path` so that the first is popped first.
void push_components(const std::string& path, std::vector<std::string>* pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) pending->push_back(path.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// A link on the way that a writer must not follow: says which, and why.
std::string unsafe_link(const std::string& path, const std::string& link) {
  return path_error(path, "the symbolic link " + (link == path ? "" : link + " ") +
                              "is not followed: it lies in a sticky world-writable directory and "
                              "belongs to neither this user nor the directory's owner");
}

enum class Walk { kOk, kUnsafeLink, kFailed };

// `path` with every symbolic link on it replaced by what it leads to, one link at a time, as the
// kernel would walk it; each link is checked against may_follow_link in the directory it lies
// in. `ends_in_link`: the last component was a link, so a missing result is a dangling link.
Walk resolve_links(const std::string& path, std::string* resolved, bool* ends_in_link,
                   std::string* error) {
  constexpr size_t kMaxLinks = 40;  // as the kernel's ELOOP limit
  std::vector<std::string> pending;
  push_components(path, &pending);
  std::string done = path.front() == '/' ? "/" : "";
  size_t links = 0;
  *ends_in_link = false;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const std::string next = join(done, name);
    struct stat link {};
    if (name == ".." || ::lstat(next.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      done = next;
      continue;
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      *error = os_error(path);
      return Walk::kFailed;
    }
    struct stat dir {};
    if (::stat(done.empty() ? "." : done.c_str(), &dir) != 0) {
      *error = os_error(path);
      return Walk::kFailed;
    }
    if (!may_follow_link(dir.st_mode, dir.st_uid, link.st_uid, ::geteuid())) {
      *error = unsafe_link(path, next);
      return Walk::kUnsafeLink;
    }
    std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<size_t>(n) >= to.size()) {
      if (n >= 0) errno = ENAMETOOLONG;  // the link changed while it was read
      *error = os_error(path);
      return Walk::kFailed;
    }
    to.resize(static_cast<size_t>(n));
    if (to.empty()) {
      errno = ENOENT;
      *error = os_error(path);
      return Walk::kFailed;
    }
    *ends_in_link = *ends_in_link || pending.empty();
    if (to.front() == '/') done.assign(1, '/');  // assigning "/" trips a false -Wrestrict at -O3
    push_components(to, &pending);
  }
  *resolved = done.empty() ? "." : done;
  return Walk::kOk;
}

}  // namespace

// Anything else that exists there (a device, a FIFO, a directory, a dangling link) is refused,
// and so is a link that may not be followed (see may_follow_link).
FileWrite find_target(const std::string& path, Target* target, std::string* error) {
  std::string resolved;
  bool ends_in_link = false;
  switch (resolve_links(path, &resolved, &ends_in_link, error)) {
    case Walk::kOk:
      break;
    case Walk::kUnsafeLink:
      return FileWrite::kUnsafeLink;
    case Walk::kFailed:
      return FileWrite::kRefused;
  }
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = os_error(path);
      return FileWrite::kRefused;
    }
    if (ends_in_link) {
      *error = path_error(path, "a symbolic link to nothing");
      return FileWrite::kRefused;
    }
    *target = {resolved, 0644};
    return FileWrite::kOk;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path_error(path, "not a regular file");
    return FileWrite::kRefused;
  }
  *target = {resolved, static_cast<uint32_t>(st.st_mode & 07777)};
  return FileWrite::kOk;
}

// Our own temporary files only: regular files of this user, not touched for a while. A younger
// one may belong to a writer still at work.
void remove_stale_temps(const Target& target) {
  DIR* d = ::opendir(directory_of(target.path).c_str());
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

bool create_temp(const std::string& path, const Target& target, TempFile* temp,
                 std::string* error) {
  temp->path = target.path + std::string(kTempMark) + std::string(kTempRandom, 'X');
  temp->file.reset(::mkostemp(temp->path.data(), O_CLOEXEC));
  if (temp->file.valid()) return true;
  *error = os_error(path);
  return false;
}

bool write_temp(const std::string& path, const Target& target, TempFile& temp,
                std::span<const uint8_t> bytes, bool synced, std::string* error) {
  const int fd = temp.file.get();
  if (::fchmod(fd, static_cast<mode_t>(target.mode)) == 0 && write_all(fd, bytes) &&
      (!synced || ::fsync(fd) == 0)) {
    return true;
  }
  *error = os_error(path);
  return false;
}

bool close_temp(const std::string& path, TempFile& temp, std::string* error) {
  if (temp.file.close() == 0) return true;
  *error = os_error(path);
  return false;
}

bool rename_over(const std::string& path, const TempFile& temp, const Target& target, bool synced,
                 std::string* error) {
  if (::rename(temp.path.c_str(), target.path.c_str()) != 0) {
    *error = os_error(path);
    return false;
  }
  if (!synced) return true;
  // Make the rename itself durable.
  UniqueFd dir_fd(::open(directory_of(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.valid()) (void)::fsync(dir_fd.get());
  return true;
}

void remove_temp(const TempFile& temp) {
  (void)::unlink(temp.path.c_str());
}

}  // namespace kvx::atomic_file_os

namespace kvx {

FileRead open_regular_file(const std::string& path, UniqueFd* fd, uint64_t* size,
                           std::string* error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
  fd->reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd->valid()) {
    const bool missing = errno == ENOENT;
    *error = errno_error(path, errno);
    return missing ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) {
    *error = errno_error(path, errno);
    fd->reset();
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path_error(path, "not a regular file");
    fd->reset();
    return FileRead::kFailed;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return FileRead::kOk;
}

namespace {

// A change this long before a stamp cannot share its file times with a later one, on any file
// system's time resolution.
constexpr int64_t kSettledNs = 3'000'000'000;

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
}

}  // namespace

bool patch_file(const std::string& path, std::span<const FilePatch> patches, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    *error = errno_error(path, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path_error(path, "not a regular file");
    return false;
  }
  for (const FilePatch& patch : patches) {
    size_t done = 0;
    while (done < patch.bytes.size()) {
      const ssize_t n = ::pwrite(fd.get(), patch.bytes.data() + done, patch.bytes.size() - done,
                                 static_cast<off_t>(patch.offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = errno_error(path, n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(n);
    }
  }
  if (fd.close() != 0) {
    *error = errno_error(path, errno);
    return false;
  }
  return true;
}

FileRead stamp_file(const std::string& path, FileStamp* stamp, std::string* error) {
  timespec now{};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const bool missing = errno == ENOENT;
    *error = errno_error(path, errno);
    return missing ? FileRead::kMissing : FileRead::kFailed;
  }
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modified_ns = nanoseconds(st.st_mtim);
  stamp->changed_ns = nanoseconds(st.st_ctim);
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->settled = nanoseconds(now) - std::max(stamp->modified_ns, stamp->changed_ns) >= kSettledNs;
  return FileRead::kOk;
}

}  // namespace kvx
