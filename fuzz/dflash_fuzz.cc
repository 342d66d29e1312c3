// The image printer and compare, for both chips. The input is the device's image followed by the
// new one, each cut or zero-padded to the chip's image size; the input as it is goes through too.

#include <algorithm>
#include <span>
#include <vector>

#include "dataflash/dflash.h"
#include "dataflash/layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::Console& console = kvx::fuzz::quiet_console();
  const std::span<const uint8_t> input(data, size);
  for (uint8_t chip = 0; chip < 2; ++chip) {
    kvx::dflash_print_config(console, input, "fuzz.bin", chip);

    const size_t image_size = kvx::dflash::variant(chip).image_size;
    std::vector<uint8_t> device(image_size);
    std::vector<uint8_t> fresh(image_size);
    const size_t first = std::min(size, image_size);
    std::copy_n(data, first, device.begin());
    std::copy_n(data + first, std::min(size - first, image_size), fresh.begin());
    kvx::dflash_print_config(console, device, "fuzz.bin", chip);
    kvx::dflash_print_oem(console, device, chip);
    kvx::dflash_print_update_time(console, device, chip);
    (void)kvx::dflash_check_sn_chars(console, device, chip);
    kvx::dflash_compare(console, device, fresh, chip);
  }
  return 0;
}
