#include "platform/current_dir.h"

#include <unistd.h>

#ifdef _WIN32
#include <cctype>
#endif

namespace kvx {

bool platform_current_dir(std::string* dir) {
  char buffer[kPathMax];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
  *dir = buffer;
  return true;
}

bool platform_is_absolute_path(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
#ifdef _WIN32
  if (path[0] == '\\' || path[0] == '/') return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
#else
  return path[0] == '/';
#endif
}

}  // namespace kvx
