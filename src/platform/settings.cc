#include "platform/settings.h"

#include <cstdlib>

namespace kvx {

const char* platform_setting(const char* name) {
  return std::getenv(name);
}

}  // namespace kvx
