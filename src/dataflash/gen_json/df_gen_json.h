#pragma once

#include <cstdint>

namespace kvx {

/// Data flash generator from a JSON description. argv[0] stands where a program name would.
/// 0 when a complete image was written.
int32_t df_gen_json(int argc, char** argv);

}  // namespace kvx
