/*
 * Reads the clock as Unix seconds and renders a given time as local time in asctime's layout,
 * formatting the fields itself so that years of any width print in full. TZ is reread through
 * tzset before each thread-safe localtime conversion.
 */
#include "platform/local_time.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace kvx {

int64_t platform_now_seconds() {
  return static_cast<int64_t>(::time(nullptr));
}

bool platform_local_time_text(int64_t seconds, std::string* text) {
  // Refuses values that time_t cannot hold; where time_t is 32 bits, 2^31 fails here instead of
  // wrapping.
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max())
    return false;
  const time_t t = static_cast<time_t>(seconds);
  // localtime_r need not look at TZ again; tests and long runs expect the current zone.
  tm parts{};
#ifdef _WIN32
  ::_tzset();
  if (::localtime_s(&parts, &t) != 0) return false;
#else
  ::tzset();
  if (::localtime_r(&t, &parts) == nullptr) return false;
#endif
  // Checked before they index the name tables below.
  if (parts.tm_wday < 0 || parts.tm_wday > 6 || parts.tm_mon < 0 || parts.tm_mon > 11) return false;
  static constexpr const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // asctime's own format, written here because asctime_r refuses years past 9999.
  char buffer[64];
  // %lld prints a year of any width; year 10000 prints as "10000".
  const int n =
      std::snprintf(buffer, sizeof buffer, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld\n",
                    kDays[parts.tm_wday], kMonths[parts.tm_mon], parts.tm_mday, parts.tm_hour,
                    parts.tm_min, parts.tm_sec, static_cast<long long>(parts.tm_year) + 1900);
  // A negative result or one that would not fit in the buffer is reported as failure rather than
  // truncated text.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  text->assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace kvx
