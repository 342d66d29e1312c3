#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dataflash/image_fields.h"
#include "dataflash/layout.h"
#include "platform/console.h"

namespace kvx {

/// Data flash generator from an APROM image and an adapter configuration file. argv[0] stands
/// where a program name would. 0 when a complete image was written or usage was asked for;
/// `written`, when given, then holds the image written (none for the usage).
int32_t df_gen(Console& console, int argc, char** argv,
               std::optional<dflash::WrittenImage>* written = nullptr);
int32_t df_gen_build(Console& console, const char* aprom_path, uint32_t version,
                     const char* output_path, const char* config_path, uint8_t chip,
                     std::optional<dflash::WrittenImage>* written = nullptr);

/// One "key:value" line of an adapter configuration file; both fields are zero-filled and the
/// value has no terminator when it fills its field.
struct AdapterCfgRecord {
  std::array<char, 16> key{};
  std::array<char, 32> value{};
};

/// Reads every qualifying line of the text. False (with a message) when a key or value does not
/// fit its field.
[[nodiscard]] bool adapter_cfg_load(Console& console, std::string_view text,
                                    std::vector<AdapterCfgRecord>& records);

/// The value of the first record with this key (case-sensitive), up to its first zero byte.
[[nodiscard]] std::optional<std::string_view> adapter_cfg_find(
    std::string_view key, std::span<const AdapterCfgRecord> records);

/// Fills a configuration block at the given field positions from the text of a configuration
/// file and echoes it. 0 when every required key was present, -1 (with a message naming each
/// missing key) otherwise.
[[nodiscard]] int32_t adapter_cfg_apply(Console& console, std::string_view text,
                                        std::span<uint8_t> block,
                                        const dflash::ConfigFields& fields);

}  // namespace kvx
