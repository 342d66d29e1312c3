#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dataflash/image_fields.h"
#include "platform/console.h"

struct cJSON;

namespace kvx {

/// Data flash generator from a JSON description. argv[0] stands where a program name would.
/// 0 when a complete image was written (`written`, when given, then holds it) or usage was asked
/// for.
int32_t df_gen_json(Console& console, int argc, char** argv,
                    std::optional<dflash::WrittenImage>* written = nullptr);

/// Builds the M054 image described by the parsed document and writes it to the path. 0 when the
/// image was written; -1 (with a message) when a section or key is missing or of the wrong type,
/// or the file could not be written. The firmware version override applies when nonzero.
int32_t df_json_build(Console& console, const char* output_path, const cJSON* root,
                      uint32_t version_override,
                      std::optional<dflash::WrittenImage>* written = nullptr);

/// Echo of a built configuration block; the version text may be null.
void df_json_echo(Console& console, std::span<const uint8_t> config_block,
                  std::span<const uint8_t> fw_block, const char* version);

}  // namespace kvx
