#include "platform/settings.h"

#include <cstdlib>

namespace kvx {

const char* platform_setting(const char* name) {
  return std::getenv(name);
}

const char* platform_setting_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

bool platform_set_setting(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows, which has no empty ones.
  return ::_putenv_s(name, value != nullptr ? value : "") == 0;
#else
  return value != nullptr ? ::setenv(name, value, 1) == 0 : ::unsetenv(name) == 0;
#endif
}

}  // namespace kvx
