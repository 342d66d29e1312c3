#pragma once

#include <string>
#include <string_view>

namespace kvx {

/// "PATH: reason", the form of every failure platform/ reports: what failed first (a path, a host
/// address, a call), then why.
[[nodiscard]] std::string path_error(std::string_view path, std::string_view reason);

/// path_error with the system's words for an errno value.
[[nodiscard]] std::string errno_error(std::string_view path, int code);

/// The reason part of an error "PATH: reason", for messages that name the path in their own way.
[[nodiscard]] std::string_view file_error_reason(std::string_view error, std::string_view path);

}  // namespace kvx
