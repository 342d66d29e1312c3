/*
 * One VerboseState for the whole process, constructed on the first call.
 */
#include "platform/verbose.h"

namespace kvx {

VerboseState& verbose_state() {
  static VerboseState state;
  return state;
}

}  // namespace kvx
