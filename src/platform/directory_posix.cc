/*
 * Creates directories on POSIX: every missing parent in turn, or one fresh uniquely named
 * directory through mkdtemp, reporting failures as path errors.
 */
#include "platform/directory.h"

#include <sys/stat.h>

#include <cstdlib>

#include <cerrno>
#include <cstring>

#include "platform/path_error.h"

namespace kvx {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directories(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "empty directory name";
    return false;
  }
  // Create each prefix in turn; another process creating the same one at once is fine.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    // Only prefixes ending before a slash, plus the whole path, are made: for a/b/c, mkdir sees a,
    // a/b and a/b/c; starting at 1 skips a leading slash.
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = path_error(prefix, std::string("cannot create directory: ") + std::strerror(errno));
      return false;
    }
  }
  // An existing file at the path also gives EEXIST, so this check catches it.
  if (!is_directory(path)) {
    *error = path_error(path, "not a directory");
    return false;
  }
  return true;
}

bool make_fresh_directory(const std::string& prefix, std::string* path, std::string* error) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = path_error(prefix, std::string("cannot create directory: ") + std::strerror(errno));
    return false;
  }
  *path = pattern;
  return true;
}

}  // namespace kvx
