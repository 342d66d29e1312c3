#pragma once

#include "platform/console.h"

namespace kvx {

inline constexpr int kToolVersionMajor = 2;
inline constexpr int kToolVersionMinor = 3;

/// The one banner line both entries print first.
void print_banner(Console& console);

/// Takes a trailing word that begins with "verbose" off the command line and switches verbose
/// mode on. Returns the new argument count.
int take_verbose_switch(Console& console, int argc, char** argv);

}  // namespace kvx
