#pragma once

#include "platform/console.h"

namespace kvx {

/// The calling thread's console's verbose switch, while the layers above move to asking their
/// console (or their board's trace).
inline bool verbose() {
  return thread_console().verbose();
}

}  // namespace kvx
