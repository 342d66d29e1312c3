/*
 * Builds error strings in the form "PATH: reason" and takes the reason back out of them.
 */
#include "platform/path_error.h"

#include <cstring>

namespace kvx {

std::string path_error(std::string_view path, std::string_view reason) {
  std::string text(path);
  text.append(": ").append(reason);
  return text;
}

std::string errno_error(std::string_view path, int code) {
  return path_error(path, std::strerror(code));
}

std::string_view file_error_reason(std::string_view error, std::string_view path) {
  // Strips only an exact path followed by ": "; for example, ("/a: gone", "/a") gives "gone", and
  // other input is returned unchanged.
  if (error.size() > path.size() + 1 && error.substr(0, path.size()) == path &&
      error.substr(path.size(), 2) == ": ") {
    error.remove_prefix(path.size() + 2);
  }
  return error;
}

}  // namespace kvx
