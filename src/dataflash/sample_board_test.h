#pragma once

// Test helper shared by the generators' tests: where the sample files are, and the image that the
// samples must produce, laid out field by field from the layout constants alone.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dataflash/layout.h"
#include "platform/bytes.h"

namespace kvx::testing {

// The build names the tree (a compiler cache may make __FILE__ relative to the build directory).
inline std::string repo_root() {
  return KVX_SOURCE_DIR;
}

inline std::string sample_path(const std::string& name) {
  return (std::filesystem::path(repo_root()) / "images" / name).string();
}

inline constexpr uint32_t kSampleApromLength = 10804;
inline constexpr uint16_t kSampleApromSum = 0x27AA;

inline uint16_t sample_port_entry(unsigned type, unsigned speed, unsigned level, unsigned port) {
  return static_cast<uint16_t>(type << 14 | speed << 8 | level << 5 | port);
}

enum class SampleSource { kAdapterCfg, kJson };

/// The image the samples describe (images/adapter.cfg with -v 010406, images/board.json).
inline std::vector<uint8_t> expected_sample_image(uint8_t chip, SampleSource source) {
  const dflash::Variant& v = dflash::variant(chip);
  const dflash::ConfigFields& f = *v.fields;
  std::vector<uint8_t> image(v.image_size, 0);
  std::span<uint8_t> c = std::span<uint8_t>(image).subspan(v.config_offset, v.config_size);
  std::span<uint8_t> fw = std::span<uint8_t>(image).subspan(v.fw_info_offset, dflash::kFwInfoSize);
  auto text = [&](size_t at, const char* s) { std::memcpy(c.data() + at, s, std::strlen(s)); };

  (void)store_le16(c, f.did, 0x0512);
  (void)store_le16(c, f.vid, 0x1F3D);
  c[f.pcb_ver_hi] = 1;
  c[f.pcb_ver_lo] = 2;
  c[f.rev_id] = 0xA;
  c[f.fan_count] = 3;
  c[f.fan_default_cnt] = 2;
  c[f.beeper_protocol] = 1;
  (void)store_le32(c, f.chip_id, 0x8086A0C4);
  c[f.extpwr_exist] = 1;
  c[f.sensor] = 2;
  c[f.sensor_addr] = 0x4C;
  c[f.sensor_cnt] = 2;
  if (chip == 0) {
    (void)store_le16(c, f.vendor_tag1, dflash::kVendorTag);
    (void)store_le16(c, f.vendor_tag2, dflash::kVendorTag);
    // Only the text generator has an information version for the configuration block.
    if (source == SampleSource::kAdapterCfg) (void)store_le16(c, f.info_ver, 1);
  }
  c[f.capability] = dflash::kCapFanCtl | dflash::kCapFwUpdating | dflash::kCapHwInfo |
                    dflash::kCapOem | dflash::kCapPortInfo;
  (void)store_le16(c, f.raid_mask, 0xAF);
  c[f.oem_platform] = 8;
  c[f.oem_ver] = 2;
  text(f.oem_data, "KVX OEM build A");
  text(f.product_name, "KVX-SIM512");
  (void)store_le16(c, f.port_config, 2u << 10 | 1u << 9 | 3u << 4 | 1u << 8 | 5u);
  for (unsigned i = 0; i < 4; ++i)
    (void)store_le16(c, f.port_entries + 2 * i, sample_port_entry(3, 4, i / 2, i));
  for (unsigned i = 4; i < 8; ++i)
    (void)store_le16(c, f.port_entries + 2 * i, sample_port_entry(2, 4, 0, i - 4));
  for (unsigned i = 8; i < 10; ++i)
    (void)store_le16(c, f.port_entries + 2 * i, sample_port_entry(1, 3, 1, i - 8));
  text(f.msg, "KVX simulated storage controller");
  text(f.sn, "KVX0000000001");

  (void)store_le16(fw, dflash::fw::kVendorTag, dflash::kVendorTag);
  fw[dflash::fw::kLdRomBoot] = 0;
  fw[dflash::fw::kInfoVer] = 1;
  fw[dflash::fw::kFwVerHi] = 1;
  fw[dflash::fw::kFwVerMi] = 4;
  fw[dflash::fw::kFwVerLo] = 6;
  (void)store_le32(fw, dflash::fw::kFwLength, kSampleApromLength);
  (void)store_le32(fw, dflash::fw::kFwCheckSum, kSampleApromSum);
  return image;
}

}  // namespace kvx::testing
