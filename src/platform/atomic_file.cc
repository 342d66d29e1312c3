#include "platform/atomic_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

#include "platform/atomic_file_os.h"

namespace kvx {

namespace {

// One read of at most `count` bytes: the count read, 0 at the end, -1 with errno on failure.
long long read_some(int fd, uint8_t* buffer, size_t count) {
#ifdef _WIN32
  constexpr size_t kLargestRead = 1u << 30;  // _read takes an unsigned int
  return ::_read(fd, buffer, static_cast<unsigned>(std::min(count, kLargestRead)));
#else
  return ::read(fd, buffer, count);
#endif
}

}  // namespace

FileWrite write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                            std::string* error, Durability durability) {
  namespace os = atomic_file_os;
  const bool synced = durability == Durability::kSynced;
  if (path.empty()) {
    *error = "empty file name";
    return FileWrite::kCreateFailed;
  }
  os::Target target;
  if (const FileWrite refused = os::find_target(path, &target, error); refused != FileWrite::kOk) {
    return refused;
  }
  os::remove_stale_temps(target);
  os::TempFile temp;
  if (!os::create_temp(path, target, &temp, error)) return FileWrite::kCreateFailed;
  FileWrite result = FileWrite::kOk;
  if (!os::write_temp(path, target, temp, bytes, synced, error)) result = FileWrite::kShortWrite;
  // Bytes a failed close could not hand over are lost too; the first failure is the one told.
  if (std::string closing; !os::close_temp(path, temp, &closing) && result == FileWrite::kOk) {
    *error = closing;
    result = FileWrite::kShortWrite;
  }
  if (result == FileWrite::kOk && !os::rename_over(path, temp, target, synced, error)) {
    result = FileWrite::kCreateFailed;
  }
  // Nothing replaced the target: the temporary file goes.
  if (result != FileWrite::kOk) os::remove_temp(temp);
  return result;
}

bool read_to_end(const UniqueFd& fd, const std::string& path, size_t max_size,
                 std::vector<uint8_t>* bytes, std::string* error) {
  // Room for what the caller reserved and one byte more, which tells a file that grew past it.
  bytes->resize(std::min(max_size, std::max<size_t>(bytes->capacity(), 4096)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) {
      if (done > max_size) break;
      bytes->resize(std::min(max_size + 1, 2 * done));
    }
    const long long n = read_some(fd.get(), bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno_error(path, errno);
      bytes->clear();
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > max_size) {
    *error = path_error(path, "too large (more than " + std::to_string(max_size) + " bytes)");
    bytes->clear();
    return false;
  }
  bytes->resize(done);
  return true;
}

FileRead read_whole_file(const std::string& path, size_t max_size, std::vector<uint8_t>* bytes,
                         std::string* error) {
  bytes->clear();
  UniqueFd fd;
  uint64_t size = 0;
  const FileRead opened = open_regular_file(path, &fd, &size, error);
  if (opened != FileRead::kOk) return opened;
  if (size > max_size) {
    *error = path_error(path, "too large (" + std::to_string(size) + " bytes, at most " +
                                  std::to_string(max_size) + ")");
    return FileRead::kFailed;
  }
  bytes->reserve(static_cast<size_t>(size) + 1);
  return read_to_end(fd, path, max_size, bytes, error) ? FileRead::kOk : FileRead::kFailed;
}

}  // namespace kvx
