/*
 * Turns the text of an adapter configuration file into the bytes of a configuration block.
 * adapter_cfg_load splits the text into fixed-size key/value records and adapter_cfg_find looks
 * one up. A Filler, driven by fill_block in a fixed order, converts each value and stores it at
 * the offset a ConfigFields table gives. adapter_cfg_apply runs these in sequence. A load error
 * stops before anything is printed. A missing required key leaves the block partly filled and
 * returns -1 without the echo. Only a complete block is echoed.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataflash/config_text.h"
#include "dataflash/gen/df_gen.h"
#include "platform/bytes.h"
#include "platform/console.h"

namespace kvx {

using dflash::ConfigFields;

namespace {

enum class Conv { kHex, kDec };

// Copies at most the 32 characters a record value can hold into a zero-terminated buffer, since
// the view need not be terminated, then reads it with strtoul. Leading spaces are skipped, a hex
// value may carry a 0x prefix, and text with no digits, such as "zz", gives 0. For example "abc"
// in hex is 0xABC and "10" in decimal is 10.
unsigned long convert(std::string_view text, Conv conv) {
  char buffer[sizeof(AdapterCfgRecord::value) + 1] = {};
  std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer - 1));
  return std::strtoul(buffer, nullptr, conv == Conv::kHex ? 16 : 10);
}

// Applies the key table to one block, noting which required keys were absent.
class Filler {
 public:
  // Only views and a reference are stored, so the records, the block and the console must outlive
  // the Filler.
  Filler(Console& console, std::span<const AdapterCfgRecord> records, std::span<uint8_t> block)
      : console_(console), records_(records), block_(block) {}

  bool complete() const { return complete_; }

  // An absent required key is reported and marks the block incomplete. An absent optional key just
  // gives nullopt, so callers can substitute a default with value_or.
  std::optional<unsigned long> number(const char* key, Conv conv, bool required) {
    const auto value = adapter_cfg_find(key, records_);
    if (!value) {
      if (required) missing(key);
      return std::nullopt;
    }
    return convert(*value, conv);
  }

  // Required fields are truncated to the field width, so "did:12345" in hex keeps 0x2345. When the
  // key is absent nothing is written and the block's bytes stay as they were.
  void u8(const char* key, Conv conv, size_t offset) {
    if (const auto v = number(key, conv, true)) put_u8(offset, static_cast<uint8_t>(*v));
  }
  void u16(const char* key, Conv conv, size_t offset) {
    if (const auto v = number(key, conv, true)) put_u16(offset, static_cast<uint16_t>(*v));
  }
  // Any nonzero hex value counts as set, so "FanCtl:2" sets the bit just as 1 does. An absent
  // optional flag counts as clear.
  bool flag(const char* key, bool required) {
    const auto v = number(key, Conv::kHex, required);
    return v && *v != 0;
  }

  // A text value is copied as a whole field from the zero-filled value field.
  void text(const char* key, size_t offset, size_t width, bool required) {
    const auto value = adapter_cfg_find(key, records_);
    if (!value) {
      if (required) missing(key);
      return;
    }
    // Nothing is written when fits rejects the field's range within the block.
    if (!fits(block_, offset, width)) return;
    // The whole width is zeroed first so a short value leaves no stale bytes. Then at most width
    // characters are copied: "ABC" in a 13-byte field is followed by ten zeros, while a
    // 17-character value keeps only its first 13.
    std::memset(block_.data() + offset, 0, width);
    std::memcpy(block_.data() + offset, value->data(), std::min(value->size(), width));
  }

  // A byte past the end of the block is dropped. The 16- and 32-bit stores below are little-endian
  // and ignore what store_le16/store_le32 return.
  void put_u8(size_t offset, uint8_t v) {
    if (offset < block_.size()) block_[offset] = v;
  }
  void put_u16(size_t offset, uint16_t v) { (void)store_le16(block_, offset, v); }
  void put_u32(size_t offset, uint32_t v) { (void)store_le32(block_, offset, v); }

 private:
  // Each missing key is reported as it is met, so every absent required key is named, not just the
  // first. complete_ only ever goes from true to false.
  void missing(const char* key) {
    console_.eprint("df_gen: required configuration key %s is missing.\n", key);
    complete_ = false;
  }

  Console& console_;
  std::span<const AdapterCfgRecord> records_;
  std::span<uint8_t> block_;
  bool complete_ = true;
};

// Keys are read in a fixed order, which is also the order in which missing keys are reported. The
// required keys are the identity and sensor keys, every capability flag but PORT_INFO, RAID, MSG
// and SN; every other key falls back to a default.
void fill_block(Filler& in, const ConfigFields& f) {
  in.u16("did", Conv::kHex, f.did);
  in.u16("vid", Conv::kHex, f.vid);
  in.u8("pcb_ver_hi", Conv::kDec, f.pcb_ver_hi);
  in.u8("pcb_ver_lo", Conv::kDec, f.pcb_ver_lo);
  in.u8("rev_id", Conv::kHex, f.rev_id);
  in.u8("fan_count", Conv::kDec, f.fan_count);
  in.u8("fan_default_cnt", Conv::kDec, f.fan_default_cnt);
  in.u8("beeper_protocol", Conv::kHex, f.beeper_protocol);
  // chip_id is read as a required hex number but stored as 32 bits, which the u8/u16 helpers
  // cannot do.
  if (const auto v = in.number("chip_id", Conv::kHex, true))
    in.put_u32(f.chip_id, static_cast<uint32_t>(*v));
  in.u8("extpwr_exist", Conv::kHex, f.extpwr_exist);
  in.u8("sensor", Conv::kHex, f.sensor);
  in.u8("sensor_addr", Conv::kHex, f.sensor_addr);
  in.u8("sensor_cnt", Conv::kHex, f.sensor_cnt);
  // The M487 layout has no place for the tags and the information version.
  in.put_u16(f.vendor_tag1, dflash::kVendorTag);
  // info_ver is optional and stores 0 when absent.
  in.put_u16(f.info_ver,
             static_cast<uint16_t>(in.number("info_ver", Conv::kHex, false).value_or(0)));

  // Every capability key is required but PORT_INFO, which is read after the OEM keys.
  constexpr unsigned kPortInfoBit = dflash::kCapBitPortInfo;
  static_assert(kPortInfoBit + 1 == dflash::kNamedCapabilityBits);
  // The flags are gathered in a local byte and stored once, after PORT_INFO, because that bit is
  // read later than the others. With FanCtl:0, FWUpdating:2, HWInfo:1, FW2Host:1 and OEM:1 the
  // byte comes to 0x1E.
  uint8_t capability = 0;
  for (unsigned bit = 0; bit < kPortInfoBit; ++bit) {
    if (in.flag(dflash::kCapabilityBits[bit].key, true))
      capability |= static_cast<uint8_t>(1u << bit);
  }
  in.u16("RAID", Conv::kHex, f.raid_mask);
  // The three OEM keys are read only when the OEM flag is set, and all of them are optional.
  // Otherwise their bytes stay as the block had them.
  if (capability & dflash::kCapOem) {
    in.put_u8(f.oem_platform,
              static_cast<uint8_t>(in.number("OEMPlatform", Conv::kHex, false).value_or(0)));
    in.put_u8(f.oem_ver, static_cast<uint8_t>(in.number("OEMVer", Conv::kHex, false).value_or(0)));
    in.text("OEMData", f.oem_data, dflash::kOemDataWidth, false);
  }
  in.text("ProductName", f.product_name, dflash::kProductNameWidth, false);
  // PORT_INFO is optional: absent or 0 leaves its bit clear.
  if (in.flag(dflash::kCapabilityBits[kPortInfoBit].key, false)) capability |= dflash::kCapPortInfo;
  in.put_u8(f.capability, capability);

  uint16_t port_config = 0;
  // PORT_MODE defaults to the coexist mode. Its value is masked before shifting, so high bits in
  // the text do not reach the neighbouring fields.
  const unsigned long mode =
      in.number("PORT_MODE", Conv::kHex, false).value_or(dflash::kPortModeCoexist);
  port_config |= static_cast<uint16_t>((mode & dflash::kPortModeMask) << dflash::kPortModeShift);
  // Only bit 0 of an On key counts, so "NVMeDiskOn:2" leaves NVMe off. The matching count is read
  // only while the flag is on, which is why SASDiskCnt:7 leaves no trace when SASDiskOn is 0.
  if (in.number("NVMeDiskOn", Conv::kHex, false).value_or(0) & 1u) {
    port_config |= dflash::kPortNvmeOn;
    const unsigned long count = in.number("NVMeDiskCnt", Conv::kHex, false).value_or(0);
    port_config |=
        static_cast<uint16_t>((count & dflash::kPortCntMask) << dflash::kPortNvmeCntShift);
  }
  if (in.number("SASDiskOn", Conv::kHex, false).value_or(0) & 1u) {
    port_config |= dflash::kPortSasOn;
    const unsigned long count = in.number("SASDiskCnt", Conv::kHex, false).value_or(0);
    port_config |=
        static_cast<uint16_t>((count & dflash::kPortCntMask) << dflash::kPortSasCntShift);
  }
  in.put_u16(f.port_config, port_config);

  // Each channel's 16-bit entry packs four optional keys, PORT_CHN<i>_TY, _SP, _SW and _PO. Each
  // value is masked to its field and absent keys count as 0, so a channel with no keys gets an
  // all-zero entry.
  for (size_t i = 0; i < dflash::kPortCount; ++i) {
    struct Part {
      const char* suffix;
      unsigned mask;
      unsigned shift;
    };
    static constexpr Part kParts[] = {{"TY", dflash::kEntryTypeMask, dflash::kEntryTypeShift},
                                      {"SP", dflash::kEntrySpeedMask, dflash::kEntrySpeedShift},
                                      {"SW", dflash::kEntrySwitchMask, dflash::kEntrySwitchShift},
                                      {"PO", dflash::kEntryPortMask, dflash::kEntryPortShift}};
    uint16_t entry = 0;
    for (const Part& part : kParts) {
      // The buffer is sized like a record key: a longer name could never match a stored key, which
      // holds at most 15 characters.
      char key[sizeof(AdapterCfgRecord::key)];
      std::snprintf(key, sizeof key, "PORT_CHN%zu_%s", i, part.suffix);
      const unsigned long v = in.number(key, Conv::kHex, false).value_or(0);
      entry |= static_cast<uint16_t>((v & part.mask) << part.shift);
    }
    in.put_u16(f.port_entries + dflash::kPortEntryWidth * i, entry);
  }

  // MSG and SN are required and read last, so they close any list of missing keys.
  in.text("MSG", f.msg, dflash::kMsgWidth, true);
  in.text("SN", f.sn, dflash::kSnWidth, true);
  in.put_u16(f.vendor_tag2, dflash::kVendorTag);
}

}  // namespace

// Every line is examined even after an error, so all oversize keys and values are reported in one
// pass. Records from an earlier call are cleared first.
bool adapter_cfg_load(Console& console, std::string_view text,
                      std::vector<AdapterCfgRecord>& records) {
  records.clear();
  bool ok = true;
  // Each line is taken whole, however long: a comment is skipped to its end, and no tail of a
  // long line can pass for a line of its own.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The final line needs no newline: npos consumes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank lines, lines starting with '#' in the first column, and lines with no colon are
    // ignored without a message.
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;

    // Only the first colon splits the line, so a value may contain colons. Spaces are kept as they
    // stand, so "SN: ABC" stores " ABC".
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    AdapterCfgRecord record;
    // A key needs room for a terminating zero, so at most 15 characters fit. A value may fill all
    // 32 bytes without one.
    if (key.size() >= record.key.size()) {
      console.eprint("df_gen: configuration key %.*s is longer than %zu characters.\n",
                     static_cast<int>(key.size()), key.data(), record.key.size() - 1);
      ok = false;
      continue;
    }
    if (value.size() > record.value.size()) {
      console.eprint("df_gen: configuration value of %.*s is longer than %zu characters.\n",
                     static_cast<int>(key.size()), key.data(), record.value.size());
      ok = false;
      continue;
    }
    std::memcpy(record.key.data(), key.data(), key.size());
    std::memcpy(record.value.data(), value.data(), value.size());
    // Duplicate keys are all kept. adapter_cfg_find returns the first, so the earliest line wins.
    records.push_back(record);
  }
  return ok;
}

// This is a linear search. Both fields are measured with strnlen, so an unterminated 32-character
// value comes back whole. A key matches only when equal as a whole, so "S" does not find "SN".
std::optional<std::string_view> adapter_cfg_find(std::string_view key,
                                                 std::span<const AdapterCfgRecord> records) {
  for (const AdapterCfgRecord& r : records) {
    const std::string_view record_key(r.key.data(), ::strnlen(r.key.data(), r.key.size()));
    if (record_key == key)
      return std::string_view(r.value.data(), ::strnlen(r.value.data(), r.value.size()));
  }
  return std::nullopt;
}

int32_t adapter_cfg_apply(Console& console, std::string_view text, std::span<uint8_t> block,
                          const ConfigFields& fields) {
  std::vector<AdapterCfgRecord> records;
  // A malformed file stops here, before the heading is printed.
  if (!adapter_cfg_load(console, text, records)) return -1;

  console.print("\n");
  console.print(
      "----------------------------------- Configurations  "
      "-----------------------------------\n");
  Filler filler(console, records, block);
  fill_block(filler, fields);
  // An incomplete block is not echoed; each missing key has already been named.
  if (!filler.complete()) return -1;
  dflash::print_generated_config(console, block, fields, dflash::EchoStyle::kAdapterCfg);
  return 0;
}

}  // namespace kvx
