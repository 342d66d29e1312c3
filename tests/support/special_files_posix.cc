/*
 * POSIX helpers: an owner-only FIFO is the non-regular entry; symbolic links are always available.
 */
#include <sys/stat.h>

#include "support/special_files.h"

namespace kvx::testing {

bool make_non_regular_file(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool symbolic_links_available() {
  return true;
}

}  // namespace kvx::testing
