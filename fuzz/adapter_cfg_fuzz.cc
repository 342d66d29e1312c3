// The adapter configuration reader, filling the block of either chip.

#include <string_view>
#include <vector>

#include "dataflash/gen/df_gen.h"
#include "dataflash/layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::Console& console = kvx::fuzz::quiet_console();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Both chip variants read the same text, each against its own field table.
  for (const kvx::dflash::Variant* variant : {&kvx::dflash::kM054, &kvx::dflash::kM487}) {
    // The block is zero-filled and exactly config_size long, so every write the reader makes must
    // land inside that variant's size.
    std::vector<uint8_t> block(variant->config_size);
    (void)kvx::adapter_cfg_apply(console, text, block, *variant->fields);
  }
  return 0;
}
