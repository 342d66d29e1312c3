/*
 * Builds a data flash image from an APROM binary, an optional adapter configuration file and a
 * firmware version given on the command line. df_gen prints the banner and parses option/value
 * pairs into paths anchored at the current directory, then hands them to df_gen_build.
 * df_gen_build builds the whole image in memory and writes it with write_file_atomic only after
 * every step has succeeded. The chip number picks the variant whose image size, block offsets and
 * field table decide where the configuration and firmware-information blocks land.
 */
#include "dataflash/gen/df_gen.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dataflash/dflash.h"
#include "dataflash/layout.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/current_dir.h"

namespace kvx {

namespace {

constexpr const char* kUsage =
    "This utitly (v1.1.3) will generate data flash file based on APROM file (support both M054 "
    "and M487).\n\nParameters:\n\t-i bin file     APROM bin file relative path\n\t-o bin file "
    "    DataFlash bin file relative path\n\t-v HHMMLL       firmware version \n\t-f cfg file   "
    "  Adapter Configuration File \n\t-d device       MCU  m0: M054(default)  m4: m487 "
    "\nExamples:\n\tGenerate DataFlash.bin based on ZDQ7xxx.bin and indicates the firmware "
    "version 1.0.0\n\t#./df_gen -i ZDQ7xxx.bin -o dataflash.bin -v 010000\n";

void print_usage(Console& console) {
  console.print("%s", kUsage);
}

// Relative names are taken from the current directory; an absolute name stands as it is.
[[nodiscard]] bool make_path(Console& console, const std::string& dir, const char* name,
                             std::string& path) {
  if (platform_is_absolute_path(name)) {
    path = name;
  } else {
    path = dir;
    // A separator is added only when dir does not already end with one, so a root directory is not
    // followed by a doubled separator.
    if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
    path += name;
  }
  // One byte is kept for a terminator, so a path of exactly kPathMax characters is already too
  // long.
  if (path.size() + 1 > kPathMax) {
    console.eprint("df_gen: path too long (%s).\n", name);
    return false;
  }
  return true;
}

}  // namespace

int32_t df_gen_build(Console& console, const char* aprom_path, uint32_t version,
                     const char* output_path, const char* config_path, uint8_t chip,
                     std::optional<dflash::WrittenImage>* written) {
  const dflash::Variant& v = dflash::variant(chip);

  std::vector<uint8_t> aprom;
  std::string error;
  // The APROM file is read whole, up to kMaxApromFileSize. A missing file and any other failure
  // both print "Can't open file"; only the latter adds the reason on stderr.
  switch (read_whole_file(aprom_path, dflash::kMaxApromFileSize, &aprom, &error)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      console.message(Severity::kError, "Can't open file\n");
      return -1;
    case FileRead::kFailed:
      console.message(Severity::kError, "Can't open file\n");
      console.eprint("df_gen: %s\n", error.c_str());
      return -1;
  }

  // The whole image is built in memory; the file is written only once everything is valid.
  std::vector<uint8_t> image(v.image_size, 0);
  std::span<uint8_t> whole(image);
  // An empty path, as df_gen passes when -f was not given, means no configuration, and the
  // configuration block stays all zeros.
  if (config_path != nullptr && config_path[0] != '\0') {
    std::vector<uint8_t> config;
    // An image without the configuration that was asked for would erase a board's identity.
    if (read_whole_file(config_path, dflash::kMaxConfigFileSize, &config, &error) !=
        FileRead::kOk) {
      console.print("Did not read the configuration file \n");
      console.eprint("df_gen: %s\n", error.c_str());
      return -1;
    }
    console.print("Reading configuration file : %s \n", config_path);
    const std::string_view text(reinterpret_cast<const char*>(config.data()), config.size());
    // Only the variant's configuration region is handed over, so the offsets in v.fields are
    // relative to that block.
    if (adapter_cfg_apply(console, text, whole.subspan(v.config_offset, v.config_size),
                          *v.fields) != 0)
      return -1;
  } else {
    console.print("Did not read the configuration file \n");
  }

  // This block is filled from the APROM bytes: for 01 02 FF the stored length is 3 and the
  // checksum 0x102. The boot byte is then cleared, the info version set to 1 and the version
  // stored.
  std::span<uint8_t> fw = whole.subspan(v.fw_info_offset, dflash::kFwInfoSize);
  dflash_fill_fw_image(fw, aprom);
  fw[dflash::fw::kLdRomBoot] = 0;
  fw[dflash::fw::kInfoVer] = 1;
  dflash_set_fw_version(fw, version);

  // Every failure prints the reason on stderr; only a short write also prints an error line on
  // stdout. written is set only once the file is in place and stays untouched on failure.
  switch (write_file_atomic(output_path, image, &error)) {
    case FileWrite::kOk:
      if (written != nullptr) *written = dflash::written_image(output_path, image, chip);
      return 0;
    case FileWrite::kShortWrite:
      console.message(Severity::kError, "Error writing data flash file\n");
      console.eprint("df_gen: %s\n", error.c_str());
      return -1;
    case FileWrite::kRefused:
    case FileWrite::kUnsafeLink:
    case FileWrite::kCreateFailed:
      console.eprint("df_gen: %s\n", error.c_str());
      return -1;
  }
  // Reached only if write_file_atomic returns a value not listed above.
  return -1;
}

int32_t df_gen(Console& console, int argc, char** argv,
               std::optional<dflash::WrittenImage>* written) {
  console.print("\n\n");
  console.print(
      "+-------------------------------------------------------------------------------------"
      "------+\n");
  console.print(
      "|                    Stellamar Data Flash Generation For M054 and M487 (v1.1.1)        "
      "     |\n");
  console.print(
      "+-------------------------------------------------------------------------------------"
      "------+\n");

  // The current directory is read before the argument count is checked, so relative names can be
  // joined to it later.
  std::string dir;
  if (!platform_current_dir(&dir)) {
    console.print("df_gen: GetCurrentDirectory failed!!!");
    return -1;
  }
  // Fewer than four arguments after the program name are rejected before parsing, so even "-h" on
  // its own gets the missing-parameter message.
  if (argc < 5) {
    console.message(Severity::kError, "df_gen: missing parameter.\n");
    print_usage(console);
    return -1;
  }

  std::string aprom_path, output_path, config_path;
  bool have_aprom = false, have_output = false;
  uint32_t version = 0;
  uint8_t chip = 0;
  // Arguments are taken in option/value pairs, and a repeated option overwrites the earlier value.
  for (int i = 1; i < argc; i += 2) {
    const char* option = argv[i];
    const bool known = std::strcmp(option, "-i") == 0 || std::strcmp(option, "-o") == 0 ||
                       std::strcmp(option, "-f") == 0 || std::strcmp(option, "-v") == 0 ||
                       std::strcmp(option, "-d") == 0;
    if (!known) {
      // -h ends parsing with the usage and returns 0, even after other options were read.
      if (std::strcmp(option, "-h") == 0) {
        print_usage(console);
        return 0;
      }
      console.message(Severity::kError, "df_gen: wrong parameter (%s).\n", option);
      print_usage(console);
      return -1;
    }
    if (i + 1 >= argc) {
      console.eprint("df_gen: option %s needs a value.\n", option);
      print_usage(console);
      return -1;
    }
    const char* value = argv[i + 1];
    // Every known option is two characters long, so its second character selects the case.
    switch (option[1]) {
      case 'i':
        if (!make_path(console, dir, value, aprom_path)) return -1;
        have_aprom = true;
        break;
      case 'o':
        if (!make_path(console, dir, value, output_path)) return -1;
        have_output = true;
        break;
      case 'f':
        if (!make_path(console, dir, value, config_path)) return -1;
        break;
      case 'v':
        // The version is hex and unchecked: "010406" gives 0x010406, and text without hex digits
        // gives 0.
        version = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
        break;
      case 'd':
        // Only a value starting with lowercase "m4", such as "m4" or "m487", selects chip 1;
        // anything else, including "M4", gives chip 0.
        chip = std::strncmp(value, "m4", 2) == 0 ? 1 : 0;
        break;
    }
  }

  if (!have_aprom) {
    console.message(Severity::kError, "ERROR:  there is no input binary file!! \n");
    return -1;
  }
  if (!have_output) {
    console.message(Severity::kWarning,
                    "Warning:  there is no specific output file, will use dataflash.bin !! \n");
    // The default name is joined to the current directory like any relative -o value.
    if (!make_path(console, dir, "dataflash.bin", output_path)) return -1;
  }

  const char* tag = dflash::variant(chip).tag;
  // config_path is empty when -f was not given, which df_gen_build treats as no configuration.
  const int32_t result = df_gen_build(console, aprom_path.c_str(), version, output_path.c_str(),
                                      config_path.c_str(), chip, written);
  if (result == 0) {
    console.print("%s df_gen: generate data flash file... OK\n", tag);
    return 0;
  }
  console.message(Severity::kError, "%s df_gen: build data flash file... NG\n", tag);
  return -1;
}

}  // namespace kvx
