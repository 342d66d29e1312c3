#pragma once

#include <string>

namespace kvx {

/// Reads one line from standard input without its line break, with echo off while standard input
/// is a terminal. false when nothing could be read (end of input before any byte, or an error).
[[nodiscard]] bool read_secret_line(std::string* line);

}  // namespace kvx
