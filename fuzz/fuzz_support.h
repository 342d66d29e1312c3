#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"

// Shared by the fuzz targets: each target is built twice, as a libFuzzer binary and as a replay
// test over its committed inputs (fuzz/replay_main.cc).

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kvx::fuzz {

/// Printouts go to /dev/null: the targets look for crashes and sanitizer reports, not texts.
/// With KVX_FUZZ_SHOW set they stay on the console, to see what an input does.
inline Console& quiet_console() {
  static FILE* const sink =
      std::getenv("KVX_FUZZ_SHOW") == nullptr ? std::fopen("/dev/null", "w") : nullptr;
  static Console console(sink, sink);
  return console;
}

/// A scratch directory for targets that write files, made once per process.
std::string scratch_dir();

}  // namespace kvx::fuzz
