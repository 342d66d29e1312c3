#pragma once

namespace kvx {

inline constexpr int kUsageLineCount = 55;

/// Line 1 always; all lines when `full` is set or the verbose switch is on.
void print_usage(bool full);

}  // namespace kvx
