/*
 * Builds an M054 data flash image from a JSON description. df_gen_json parses the options and the
 * file, then df_json_build fills a zeroed image section by section, writes it atomically and
 * echoes the configuration block. Each section reader wraps its JSON object in a SectionReader
 * that shares one ok flag by reference, so every bad key is reported in one run and the image is
 * written only when none was found. capability is read before oem and port because its bits decide
 * whether those sections are read at all. The firmware info block is filled from the APROM binary
 * the description names, then from its version keys and the -v override.
 */
#include "dataflash/gen_json/df_gen_json.h"

#include <cjson/cJSON.h>
#include <getopt.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataflash/config_text.h"
#include "dataflash/dflash.h"
#include "dataflash/layout.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "platform/console.h"

namespace kvx {

namespace {

using dflash::kM054Fields;

// Only this many custom_field entries are type-checked; a later entry of any type is neither read
// nor reported.
constexpr size_t kCustomFieldLimit = 32;

// Reads the keys of one section, reporting each missing or mistyped key on standard error.
class SectionReader {
 public:
  // ok refers to the caller's flag: a missing or mistyped key clears it and reading goes on, so
  // later keys are still checked and reported. console, object, section and ok are held by
  // reference or pointer and must outlive the reader.
  SectionReader(Console& console, const cJSON* object, const char* section, bool& ok)
      : console_(console), object_(object), section_(section), ok_(ok) {}

  // Lookup goes through cJSON_GetObjectItem, which ignores case, so "fanctl" is found where
  // "FanCtl" is asked for. A null result means the key is absent.
  const cJSON* item(const char* key) const { return cJSON_GetObjectItem(object_, key); }

  // JSON true and false count as 1 and 0 where a number is read.
  std::optional<int> number(const char* key) { return number_of(item(key), key); }

  // A number gives cJSON's int view of it. null, strings, arrays and objects are reported as "not
  // a number", and a null pointer means the key is missing.
  std::optional<int> number_of(const cJSON* value, const char* key) {
    if (value == nullptr) {
      missing(key);
      return std::nullopt;
    }
    if (cJSON_IsNumber(value)) return value->valueint;
    if (cJSON_IsTrue(value)) return 1;
    if (cJSON_IsFalse(value)) return 0;
    wrong_type(key, "number");
    return std::nullopt;
  }

  // The string is read as base 16 by strtoul, so "1f3d" gives 0x1f3d and "90000001" gives
  // 0x90000001 before callers cut it to their width. Only a missing key or a non-string value is
  // reported.
  std::optional<unsigned long> hex(const char* key) {
    const auto text = string(key, "hex string");
    if (!text) return std::nullopt;
    return std::strtoul(text->data(), nullptr, 16);
  }

  // The view points into the cJSON tree and lives as long as the tree does. kind only changes the
  // message, so hex() reports "not a hex string".
  std::optional<std::string_view> string(const char* key, const char* kind = "string") {
    const cJSON* value = item(key);
    if (value == nullptr) {
      missing(key);
      return std::nullopt;
    }
    const char* text = cJSON_GetStringValue(value);
    if (text == nullptr) {
      wrong_type(key, kind);
      return std::nullopt;
    }
    return std::string_view(text);
  }

  // The value is cut to its low 8 bits, so 300 is stored as 44. A bad key leaves the byte as it
  // was, which is zero in a fresh image.
  void u8(const char* key, std::span<uint8_t> block, size_t offset) {
    if (const auto v = number(key)) block[offset] = static_cast<uint8_t>(*v);
  }

  // At most width bytes are copied and no terminator is added. A shorter string leaves the rest of
  // the field as it was (zeros in a fresh image), and a longer one is cut at width.
  void text(const char* key, std::span<uint8_t> block, size_t offset, size_t width) {
    if (const auto v = string(key))
      std::memcpy(block.data() + offset, v->data(), std::min(v->size(), width));
  }

  // Read and dropped: nothing of it reaches the image.
  void custom_field() {
    // An absent list is accepted silently. Only a present one that is not an array, or a
    // non-string entry within the limit, clears ok.
    const cJSON* list = item("custom_field");
    if (list == nullptr) return;
    if (!cJSON_IsArray(list)) return wrong_type("custom_field", "array of strings");
    const int n = cJSON_GetArraySize(list);
    for (int i = 0; i < n && static_cast<size_t>(i) < kCustomFieldLimit; ++i) {
      if (cJSON_GetStringValue(cJSON_GetArrayItem(list, i)) == nullptr) {
        console_.eprint("%s custom_field[%d] field is not a string,check the json file!\n",
                        section_, i);
        ok_ = false;
      }
    }
  }

  // Both reporters print "<section> <key> field ..." on standard error and clear ok. Callers
  // return their result, so reading of that part stops.
  void missing(const char* key) {
    console_.eprint("%s %s field missing,check the json file!\n", section_, key);
    ok_ = false;
  }
  void wrong_type(const char* key, const char* kind) {
    console_.eprint("%s %s field is not a %s,check the json file!\n", section_, key, kind);
    ok_ = false;
  }

 private:
  Console& console_;
  const cJSON* object_;
  // A borrowed C string. read_port passes a buffer on its stack that lives exactly as long as the
  // reader built from it.
  const char* section_;
  bool& ok_;
};

// A section that is absent or not an object.
const cJSON* section(Console& console, const cJSON* root, const char* name) {
  // Unlike the key readers, this does not clear ok; callers return -1 at once instead.
  const cJSON* s = cJSON_GetObjectItem(root, name);
  if (s == nullptr || !cJSON_IsObject(s)) {
    console.eprint("%s whole field error,check the json file!\n", name);
    return nullptr;
  }
  return s;
}

// "language_code" opens a section; without it the rest of the section is not read.
bool language_code_ok(Console& console, const cJSON* s, const char* name, bool& ok) {
  // Only the type is checked; the value is not stored in the image.
  if (cJSON_IsNumber(cJSON_GetObjectItem(s, "language_code"))) return true;
  console.eprint("%s language_code field error,check the json file!\n", name);
  ok = false;
  return false;
}

void read_basic(Console& console, const cJSON* s, std::span<uint8_t> c, bool& ok) {
  const auto& f = kM054Fields;
  if (!language_code_ok(console, s, "basic", ok)) return;
  SectionReader in(console, s, "basic", ok);
  // did and vid are hex strings cut to 16 bits and stored little-endian, so "1f3d" becomes bytes
  // 3d 1f.
  if (const auto v = in.hex("did")) (void)store_le16(c, f.did, static_cast<uint16_t>(*v));
  if (const auto v = in.hex("vid")) (void)store_le16(c, f.vid, static_cast<uint16_t>(*v));
  in.u8("pcb_ver_hi", c, f.pcb_ver_hi);
  in.u8("pcb_ver_lo", c, f.pcb_ver_lo);
  in.u8("rev_id", c, f.rev_id);
  in.u8("fan_count", c, f.fan_count);
  in.u8("fan_default_cnt", c, f.fan_default_cnt);
  // Converted like the text generator's chip_id, so both keep ids of 0x80000000 and above.
  if (const auto v = in.hex("chip_id")) (void)store_le32(c, f.chip_id, static_cast<uint32_t>(*v));
  in.u8("sensor", c, f.sensor);
  // sensor_addr is a hex string like did, but it is kept as one byte.
  if (const auto v = in.hex("sensor_addr")) c[f.sensor_addr] = static_cast<uint8_t>(*v);
  in.u8("sensor_cnt", c, f.sensor_cnt);
  in.u8("beeper_protocol", c, f.beeper_protocol);
  in.u8("extpwr_exist", c, f.extpwr_exist);
  in.text("serial_number", c, f.sn, dflash::kSnWidth);
  in.text("MSG", c, f.msg, dflash::kMsgWidth);
  in.text("ProductName", c, f.product_name, dflash::kProductNameWidth);
  in.custom_field();
}

void read_capability(Console& console, const cJSON* s, std::span<uint8_t> c, bool& ok) {
  const auto& f = kM054Fields;
  SectionReader in(console, s, "capability", ok);
  uint8_t capability = 0;
  // Only the first kNamedCapabilityBits entries of the table are read from keys. Each value's low
  // bit goes to that entry's bit, so true and 1 set it, while 2 and false clear it. A missing key
  // leaves its bit clear.
  for (const dflash::FeatureBit& b :
       std::span(dflash::kCapabilityBits).first(dflash::kNamedCapabilityBits)) {
    if (const auto v = in.number(b.key)) capability |= static_cast<uint8_t>((*v & 1) << b.bit);
  }
  // The whole byte is replaced, so any bit not named by a key is zero.
  c[f.capability] = capability;

  const cJSON* raid = in.item("raid");
  // These void returns report and stop, leaving raid_mask at zero from the fresh image.
  if (raid == nullptr) return in.missing("raid");
  if (!cJSON_IsObject(raid)) return in.wrong_type("raid", "object");
  SectionReader raid_in(console, raid, "capability raid", ok);
  uint16_t mask = 0;
  for (const dflash::FeatureBit& b : dflash::kRaidBits) {
    // A RAID key counts as set when its low 8 bits are nonzero, unlike the capability keys' low
    // bit: 3 sets it, 256 does not.
    if (const auto v = raid_in.number(b.key); v && (*v & 0xFF) != 0)
      mask |= static_cast<uint16_t>(1u << b.bit);
  }
  (void)store_le16(c, f.raid_mask, mask);
}

void read_aprom(Console& console, const char* name, std::span<uint8_t> fw) {
  std::vector<uint8_t> bytes;
  std::string error;
  // Reads at most kMaxApromFileSize bytes.
  const FileRead found = read_whole_file(name, dflash::kMaxApromFileSize, &bytes, &error);
  // A missing or unreadable binary is only a warning: ok stays set and the image is still written.
  // Only kFailed has an error text to show before the warning.
  if (found != FileRead::kOk) {
    if (found == FileRead::kFailed) console.eprint("%s\n", error.c_str());
    console.message(Severity::kWarning,
                    "NOT Found MCU binary file of %s, some fw information may not correct!\n",
                    name);
    return;  // the block keeps no vendor tag, length or sum
  }
  dflash_fill_fw_image(fw, bytes);
}

void read_firmware(Console& console, const cJSON* s, std::span<uint8_t> fw,
                   uint32_t version_override, bool& ok) {
  SectionReader in(console, s, "firmware", ok);
  // The binary is read first, so the version bytes stored below and the override are written after
  // whatever dflash_fill_fw_image put in the block.
  if (const auto name = in.string("FWFileName")) read_aprom(console, name->data(), fw);
  in.u8("ld_rom_boot", fw, dflash::fw::kLdRomBoot);
  in.u8("info_ver", fw, dflash::fw::kInfoVer);
  in.u8("fw_ver_hi", fw, dflash::fw::kFwVerHi);
  in.u8("fw_ver_mi", fw, dflash::fw::kFwVerMi);
  in.u8("fw_ver_lo", fw, dflash::fw::kFwVerLo);
  // 0 means no override; -v 0x020000 leaves fw_ver_hi, mi and lo as 2, 0 and 0.
  if (version_override != 0) dflash_set_fw_version(fw, version_override);
}

void read_oem(Console& console, const cJSON* s, std::span<uint8_t> c, bool& ok) {
  const auto& f = kM054Fields;
  if (!language_code_ok(console, s, "oem", ok)) return;
  SectionReader in(console, s, "oem", ok);
  in.u8("OEMPlatform", c, f.oem_platform);
  in.u8("OEMVer", c, f.oem_ver);
  in.text("OEMData", c, f.oem_data, dflash::kOemDataWidth);
  in.custom_field();
}

void read_port(Console& console, const cJSON* s, std::span<uint8_t> c, bool& ok) {
  const auto& f = kM054Fields;
  SectionReader in(console, s, "port", ok);
  uint16_t word = 0;
  // Each field is masked before it is shifted into place, so an oversized value loses its high
  // bits rather than reaching the neighbouring field.
  if (const auto v = in.number("PORT_MODE"))
    word |= static_cast<uint16_t>((*v & dflash::kPortModeMask) << dflash::kPortModeShift);
  // A count key is read only when its On key's low bit is set, so NVMeDiskCnt may be absent while
  // NVMeDiskOn is 0.
  if (const auto v = in.number("NVMeDiskOn"); v && (*v & 1)) {
    word |= dflash::kPortNvmeOn;
    if (const auto n = in.number("NVMeDiskCnt"))
      word |= static_cast<uint16_t>((*n & dflash::kPortCntMask) << dflash::kPortNvmeCntShift);
  }
  if (const auto v = in.number("SASDiskOn"); v && (*v & 1)) {
    word |= dflash::kPortSasOn;
    if (const auto n = in.number("SASDiskCnt"))
      word |= static_cast<uint16_t>((*n & dflash::kPortCntMask) << dflash::kPortSasCntShift);
  }
  (void)store_le16(c, f.port_config, word);

  // channel must be present and an array, even though only its first kPortCount elements are read.
  // Later elements of any type are ignored, and slots past a shorter array stay zero.
  const cJSON* channels = in.item("channel");
  if (channels == nullptr) return in.missing("channel");
  if (!cJSON_IsArray(channels)) return in.wrong_type("channel", "array");
  const int n = cJSON_GetArraySize(channels);
  for (int i = 0; i < n && static_cast<size_t>(i) < dflash::kPortCount; ++i) {
    const cJSON* channel = cJSON_GetArrayItem(channels, i);
    // Large enough for "port channel[" plus any int and "]". It becomes the reader's section name
    // for this element.
    char name[32];
    std::snprintf(name, sizeof name, "port channel[%d]", i);
    // A non-object element is reported and its slot left zero; the loop goes on to the next
    // element.
    if (!cJSON_IsObject(channel)) {
      console.eprint("%s field is not an object,check the json file!\n", name);
      ok = false;
      continue;
    }
    SectionReader ch(console, channel, name, ok);
    // entry collects the four masked fields and is stored little-endian at port_entries plus i
    // entry widths.
    uint16_t entry = 0;
    if (const auto v = ch.number("type"))
      entry |= static_cast<uint16_t>((*v & dflash::kEntryTypeMask) << dflash::kEntryTypeShift);
    if (const auto v = ch.number("speed"))
      entry |= static_cast<uint16_t>((*v & dflash::kEntrySpeedMask) << dflash::kEntrySpeedShift);
    if (const auto v = ch.number("switch"))
      entry |= static_cast<uint16_t>((*v & dflash::kEntrySwitchMask) << dflash::kEntrySwitchShift);
    if (const auto v = ch.number("port_number"))
      entry |= static_cast<uint16_t>((*v & dflash::kEntryPortMask) << dflash::kEntryPortShift);
    (void)store_le16(c, f.port_entries + dflash::kPortEntryWidth * static_cast<size_t>(i), entry);
  }
}

void print_usage(Console& console, const char* program) {
  console.print("Usge: %s -j [df.json] -b [dataflash.bin] -v [version]\n", program);
}

}  // namespace

// The image starts zeroed, so every byte that no key sets stays 0. c and fw are views into the one
// array, so writes through them land in the image written at the end.
int32_t df_json_build(Console& console, const char* output_path, const cJSON* root,
                      uint32_t version_override, std::optional<dflash::WrittenImage>* written) {
  std::array<uint8_t, dflash::kM054ImageSize> image{};
  const std::span<uint8_t> whole(image);
  const auto c = whole.subspan(dflash::kM054ConfigOffset, dflash::kM054ConfigSize);
  const auto fw = whole.subspan(dflash::kM054FwInfoOffset, dflash::kFwInfoSize);
  bool ok = true;

  const cJSON* basic = section(console, root, "basic");
  // A missing section stops the build at once, so sections after it are neither read nor reported.
  if (basic == nullptr) return -1;
  // read_basic runs before the vendor tag is stored, so no key can overwrite the tag; capability
  // and vendor_tag2 follow the same order.
  read_basic(console, basic, c, ok);
  (void)store_le16(c, kM054Fields.vendor_tag1, dflash::kVendorTag);

  const cJSON* capability = section(console, root, "capability");
  if (capability == nullptr) return -1;
  read_capability(console, capability, c, ok);
  (void)store_le16(c, kM054Fields.vendor_tag2, dflash::kVendorTag);

  const cJSON* firmware = section(console, root, "firmware");
  if (firmware == nullptr) return -1;
  read_firmware(console, firmware, fw, version_override, ok);

  // This depends on read_capability having stored the capability byte above. With the OEM bit
  // clear, the oem section may be absent.
  if (c[kM054Fields.capability] & dflash::kCapOem) {
    const cJSON* oem = section(console, root, "oem");
    if (oem == nullptr) return -1;
    read_oem(console, oem, c, ok);
  }
  if (c[kM054Fields.capability] & dflash::kCapPortInfo) {
    const cJSON* port = section(console, root, "port");
    if (port == nullptr) return -1;
    read_port(console, port, c, ok);
  }
  // A version that is not a string, or no version at all, gives null here and the plain heading in
  // the echo.
  const char* version = cJSON_GetStringValue(cJSON_GetObjectItem(root, "version"));

  // A description with a bad key gives no image at all rather than one with zeroed fields.
  if (!ok) return -1;
  int32_t result = 0;
  std::string error;
  // A refusal, an unsafe link or a failed create returns before the echo, so nothing is printed to
  // standard output.
  switch (write_file_atomic(output_path, image, &error)) {
    case FileWrite::kOk:
      // written is filled only for a complete write.
      if (written != nullptr) *written = dflash::written_image(output_path, image, 0);
      break;
    case FileWrite::kRefused:
    case FileWrite::kUnsafeLink:
    case FileWrite::kCreateFailed: {
      const std::string_view reason = file_error_reason(error, output_path);
      console.eprint("create file %s:%.*s\n", output_path, static_cast<int>(reason.size()),
                     reason.data());
      return -1;
    }
    // A short write is still echoed, but the call returns -1.
    case FileWrite::kShortWrite:
      console.message(Severity::kError, "write data to %s data length %d not equal\n", output_path,
                      static_cast<int>(image.size()));
      result = -1;
      break;
  }
  df_json_echo(console, c, fw, version);
  return result;
}

// Prints a heading, with the version text when one is given, then the configuration block in the
// JSON echo style.
void df_json_echo(Console& console, std::span<const uint8_t> config_block, std::span<const uint8_t>,
                  const char* version) {
  if (version != nullptr) {
    console.print(
        "\n------------------------ Configurations [json file version:%s ] "
        "-----------------------\n",
        version);
  } else {
    console.print(
        "\n----------------------------------- Configurations  "
        "-----------------------------------\n");
  }
  dflash::print_generated_config(console, config_block, kM054Fields, dflash::EchoStyle::kJson);
}

int32_t df_gen_json(Console& console, int argc, char** argv,
                    std::optional<dflash::WrittenImage>* written) {
  // With no argv[0], messages use "df_gen_json" as the program name.
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "df_gen_json";
  const char* json_path = nullptr;
  const char* output_path = nullptr;
  uint32_t version = 0;

  // Option errors are reported here, through the console, rather than by getopt itself.
  optind = 0;
  opterr = 0;
  int option;
  while ((option = getopt(argc, argv, "j:b:v:h")) != -1) {
    switch (option) {
      case 'j':
        json_path = optarg;
        break;
      case 'b':
        output_path = optarg;
        break;
      case 'v':
        // -v is read as hex, with or without 0x. Text that is not hex gives 0, which means no
        // override.
        version = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 16));
        break;
      case 'h':
        print_usage(console, program);
        return 0;
      // getopt returns '?' both for an unknown option and for a missing argument, so optopt tells
      // them apart. A missing value for -j, -b or -v fails, while an unknown option is reported
      // and skipped.
      default:
        if (optopt != 0 && std::strchr("jbv", optopt) != nullptr) {
          console.eprint("%s: option requires an argument -- '%c'\n", program, optopt);
          print_usage(console, program);
          return -1;
        }
        console.eprint("%s: invalid option -- '%c'\n", program, optopt);
        break;
    }
  }
  // With both missing, no message is printed, only the usage.
  if (json_path == nullptr || output_path == nullptr) {
    if (json_path != nullptr) console.eprint("%s: no output file (-b) given\n", program);
    if (output_path != nullptr) console.eprint("%s: no JSON file (-j) given\n", program);
    print_usage(console, program);
    return -1;
  }

  std::vector<uint8_t> bytes;
  std::string error;
  // Every read failure, including a path that is not a regular file, is reported as "open file"
  // with its reason.
  if (read_whole_file(json_path, dflash::kMaxConfigFileSize, &bytes, &error) != FileRead::kOk) {
    const std::string_view reason = file_error_reason(error, json_path);
    console.eprint("open file %s:%.*s\n", json_path, static_cast<int>(reason.size()),
                   reason.data());
    return -1;
  }
  if (bytes.empty()) {
    console.eprint("read file %s:%s\n", json_path, "the file is empty");
    return -1;
  }
  // cJSON_Parse needs a NUL-terminated text, which the byte vector lacks.
  const std::string text(bytes.begin(), bytes.end());

  // The tree is freed on every return. The string views and file names the readers take point into
  // it, so it must stay alive until df_json_build returns.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), &cJSON_Delete);
  if (!root) {
    // The error pointer points into text, which is still alive here, so the message shows the
    // input from the error onward, such as "}".
    const char* where = cJSON_GetErrorPtr();
    console.eprint("json parse error before %s\n", where != nullptr ? where : "");
    return -1;
  }
  return df_json_build(console, output_path, root.get(), version, written);
}

}  // namespace kvx
