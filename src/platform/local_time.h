#pragma once

#include <cstdint>
#include <string>

namespace kvx {

/// Seconds since 1970-01-01 00:00 UTC, now.
int64_t platform_now_seconds();

/// The C library's asctime text ("Thu Jan  1 00:00:00 1970\n") of a time given in seconds since
/// 1970-01-01 00:00 UTC, in the local time zone (TZ is read again on every call). False when the
/// time cannot be converted.
[[nodiscard]] bool platform_local_time_text(int64_t seconds, std::string* text);

}  // namespace kvx
