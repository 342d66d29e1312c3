/*
 * Hands out one DeviceImageState per thread, created on first use.
 */
#include "update/device_image.h"

namespace kvx {

DeviceImageState& device_image_state() {
  static thread_local DeviceImageState state;
  return state;
}

}  // namespace kvx
