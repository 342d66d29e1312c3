// The adapter configuration reader, filling the block of either chip.

#include <stdio.h>

#include <array>
#include <vector>

#include "dataflash/gen/df_gen.h"
#include "dataflash/layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::fuzz::quiet_console();
  std::vector<char> text(data, data + size);
  text.push_back('\0');  // fmemopen refuses an empty buffer
  for (const kvx::dflash::Variant* variant : {&kvx::dflash::kM054, &kvx::dflash::kM487}) {
    FILE* file = ::fmemopen(text.data(), size == 0 ? 1 : size, "r");
    if (file == nullptr) return 0;
    std::vector<uint8_t> block(variant->config_size);
    (void)kvx::adapter_cfg_apply(file, block, *variant->fields);
    std::fclose(file);
  }
  return 0;
}
