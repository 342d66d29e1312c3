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

}  // namespace kvx
