#pragma once

#include <string>

namespace kvx::testing {

/// Makes an entry at `path` that is not a regular file and whose opening must not wait: a FIFO
/// where the file system has them (a reader of it would wait for a writer), else a directory.
bool make_non_regular_file(const std::string& path);

/// Whether tests can make symbolic links here (Windows reserves them to privileged users).
bool symbolic_links_available();

}  // namespace kvx::testing
