#pragma once

namespace kvx {

/// The process-wide verbose switch, set once by the entry from a trailing "verbose" word.
struct VerboseState {
  bool on = false;
  void reset() { *this = {}; }
};
VerboseState& verbose_state();
inline bool verbose() {
  return verbose_state().on;
}

}  // namespace kvx
