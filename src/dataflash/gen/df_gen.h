#pragma once

#include <cstdint>
#include <cstdio>

namespace kvx {

/// Data flash generator from an APROM image and an adapter configuration file. argv[0] stands
/// where a program name would. 0 when a complete image was written or usage was asked for.
int32_t df_gen(int argc, char** argv);
int32_t df_gen_build(const char* aprom_path, uint32_t version, const char* output_path,
                     const char* config_path, uint8_t chip);

}  // namespace kvx
