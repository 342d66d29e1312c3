// The JSON generator's reader: a parsed description in, an image (in a scratch folder) out.

#include <cjson/cJSON.h>

#include <string>

#include "dataflash/gen_json/df_gen_json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::Console& console = kvx::fuzz::quiet_console();
  static const std::string output = kvx::fuzz::scratch_dir() + "/dataflash.bin";
  cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), size);
  if (root == nullptr) return 0;
  (void)kvx::df_json_build(console, output.c_str(), root, 0);
  (void)kvx::df_json_build(console, output.c_str(), root, 0x010406);
  cJSON_Delete(root);
  return 0;
}
