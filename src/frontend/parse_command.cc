#include "frontend/parse_command.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "dataflash/dflash.h"
#include "frontend/file_load.h"
#include "frontend/numbers.h"
#include "frontend/usage.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/secret_input.h"
#include "protocol/command_table.h"
#include "protocol/netuser_payload.h"
#include "update/device_image.h"

namespace kvx {

namespace {

constexpr const char* kInvalid = "Invalid command: It should be as below:\n";

// Room for a command payload in a 64-byte frame after its 4-byte header.
constexpr size_t kPayloadLimit = 60;

enum class Refusal { B, L, F, T1, T2, W, D, S, M1, M2, A, N, X, G, C, O, P, E, I, K, BootFlag };

struct RefusalText {
  Refusal which;
  const char* first;
  const char* second;
  const char* third;
};

constexpr std::array<RefusalText, 21> kRefusals = {{
    {Refusal::B, kInvalid, "kvx_cli Commands: beep <[on]..[off]..[get]>\n", nullptr},
    {Refusal::L, kInvalid, "kvx_cli Commands: led 0 on 1 off\n", nullptr},
    {Refusal::F, kInvalid,
     "kvx_cli.exe fan <[get][set]> <[speed][cnt][mode][lhspeed]> [fan mode:1,2,3,4] "
     "[[0][1][2][3]]\n",
     nullptr},
    {Refusal::T1, kInvalid, "kvx_cli.exe temp set 50 100 0\n", nullptr},
    {Refusal::T2, kInvalid, "kvx_cli.exe temp set 50 100 0 55 60\n", nullptr},
    {Refusal::W, "no enough arguments\n", "usage:kvx_cli.exe fw update bin_file\n", nullptr},
    {Refusal::D, "no enough arguments\n", "usage:kvx_cli.exe dflash update bin_file\n", nullptr},
    {Refusal::S, kInvalid, "kvx_cli.exe: write_disk_status 0 39 NA\n", nullptr},
    {Refusal::M1, kInvalid, "kvx_cli.exe update_mac 0x02 0x5a 0x11 0x00 0x00 0x00\n", nullptr},
    {Refusal::M2, "NOT Stellamar MAC address,should as below:\n",
     "kvx_cli.exe update_mac 0x02 0x5a 0x11 0xxx 0xxx 0xxx\n", nullptr},
    {Refusal::A, kInvalid, "kvx_cli.exe alias update Alias12345\n", nullptr},
    {Refusal::N, kInvalid, "kvx_cli.exe update_sn Stellamar1234\n", nullptr},
    {Refusal::X, kInvalid, "kvx_cli.exe test write Hello123\n", nullptr},
    {Refusal::G, "change format should as below:\n", "kvx_cli.exe login username password\n",
     nullptr},
    {Refusal::C, "change format should as below:\n", "kvx_cli.exe change user old new, or\n",
     "kvx_cli.exe change pwd username 583104\n"},
    {Refusal::O, kInvalid, "kvx_cli.exe oem update 0x00 0x01 LS3A5000\n", nullptr},
    {Refusal::P, "no enough arguments\n", "kvx_cli.exe target update DID REV option file \n",
     nullptr},
    {Refusal::E, kInvalid, "kvx_cli.exe pname update ZDQ7749E\n", nullptr},
    {Refusal::I, kInvalid, "kvx_cli.exe pcie get info 0\n", nullptr},
    {Refusal::K, kInvalid,
     "kvx_cli.exe disk get status|model|sn|info <adapter|CntrID,0,1> <channel|PortID,0..39>\n",
     nullptr},
    {Refusal::BootFlag, kInvalid, "kvx_cli.exe update_boot_flag 0\n", nullptr},
}};

int refuse(Refusal which) {
  for (const RefusalText& r : kRefusals) {
    if (r.which != which) continue;
    console_printf("%s", r.first);
    console_printf("%s", r.second);
    if (r.third != nullptr) console_printf("%s", r.third);
  }
  return 1;
}

int too_few(const char* text) {
  console_printf("%s", text);
  print_usage(false);
  return 1;
}

/// Keyword match: the word begins with the keyword (case-sensitive).
bool starts_with(const char* word, const char* keyword) {
  return std::strncmp(word, keyword, std::strlen(keyword)) == 0;
}

/// The command line being parsed and what the parse fills in.
struct Parse {
  int argc;
  char** argv;
  uint32_t* index;
  ParameterArea params;
  uint32_t* count;
  TargetDescriptor* target;

  /// Words after the keyword.
  int words() const { return argc - 2; }
  /// Word n counted from the program name (the keyword is word 1); "" past the end.
  const char* word(int n) const { return n < argc ? argv[n] : ""; }
  bool word_is(int n, const char* keyword) const {
    return n < argc && starts_with(argv[n], keyword);
  }

  int run(uint32_t table_index, uint32_t parameter_count) {
    *index = table_index;
    *count = parameter_count;
    return 0;
  }
};

/// A value list that would not fit the parameter area is refused before anything is sent.
int refuse_too_many(const char* keyword, size_t limit) {
  console_printf("%s: too many values, at most %zu parameter bytes fit\n", keyword, limit);
  return 1;
}

/// Copies the word's first `width` characters, zero-padded.
void put_text(ParameterArea params, size_t offset, const char* text, size_t width) {
  const size_t n = std::min(std::strlen(text), width);
  std::memcpy(params.data() + offset, text, n);
}

/// Stores decimal words from word `first` on at parameter offset `at`; false when they do not fit.
bool put_decimals(const Parse& p, int first, size_t at, size_t limit) {
  for (int w = first; w < p.argc; ++w, ++at) {
    if (at >= limit) return false;
    p.params[at] = low_byte(parse_decimal_word(p.argv[w]));
  }
  return true;
}

bool put_hexes(const Parse& p, int first, size_t at, size_t limit) {
  for (int w = first; w < p.argc; ++w, ++at) {
    if (at >= limit) return false;
    p.params[at] = low_byte(parse_hex_word(p.argv[w]));
  }
  return true;
}

int parse_beep(Parse& p) {
  if (p.word_is(2, "on")) {
    p.params[0] = 1;
    p.params[1] = 1;
    return p.run(kBeepControl, 2);
  }
  if (p.word_is(2, "off")) {
    p.params[0] = 1;
    p.params[1] = 0;
    return p.run(kBeepControl, 2);
  }
  if (p.word_is(2, "get")) {
    p.params[0] = 0;
    return p.run(kBeepControl, 1);
  }
  return refuse(Refusal::B);
}

int parse_led(Parse& p) {
  if (p.words() < 2) return refuse(Refusal::L);
  if (static_cast<size_t>(p.words()) > kParameterAreaSize) {
    return refuse_too_many("led", kParameterAreaSize);
  }
  for (int w = 2; w < p.argc; ++w) {
    const size_t at = static_cast<size_t>(w - 2);
    if (at % 2 == 0) {
      p.params[at] = low_byte(parse_decimal_word(p.argv[w]));
    } else if (starts_with(p.argv[w], "on")) {
      p.params[at] = 1;
    } else if (starts_with(p.argv[w], "off")) {
      p.params[at] = 0;
    } else {
      return refuse(Refusal::L);
    }
  }
  // An unpaired last LED number is stored but not counted.
  return p.run(kLedControl, static_cast<uint32_t>(p.words()) & ~1u);
}

int parse_fan(Parse& p) {
  if (p.words() < 2) return refuse(Refusal::F);
  if (p.word_is(2, "get")) {
    p.params[0] = p.word_is(3, "speed") ? 0 : 2;
    return p.run(kFanControl, 1);
  }
  if (!p.word_is(2, "set")) return refuse(Refusal::F);
  if (p.word_is(3, "speed")) {
    p.params[0] = 1;
  } else if (p.word_is(3, "lhspeed")) {
    p.params[0] = 4;
  } else {
    p.params[0] = 3;
  }
  if (!put_decimals(p, 4, 1, kPayloadLimit)) return refuse_too_many("fan", kPayloadLimit);
  return p.run(kFanControl, 1 + static_cast<uint32_t>(std::max(0, p.argc - 4)));
}

int parse_temp(Parse& p) {
  if (p.words() < 2) return refuse(Refusal::T2);
  if (!p.word_is(2, "set")) return refuse(Refusal::T1);
  p.params[0] = 1;
  if (!put_decimals(p, 3, 1, kPayloadLimit)) return refuse_too_many("temp", kPayloadLimit);
  return p.run(kTempControl, 1 + static_cast<uint32_t>(p.argc - 3));
}

int parse_fw(Parse& p) {
  if (p.word_is(2, "update")) {
    if (p.argc < 4) return refuse(Refusal::W);
    p.params[0] = p.argc == 5 ? low_byte(parse_decimal_word(p.argv[4])) : 10;
    uint32_t size = 0;
    if (!load_transfer_file(p.argv[3], &size)) return 1;
    return p.run(kUpdateAprom, size);
  }
  if (p.word_is(2, "ver")) return p.run(kFwVersion, 0);
  return p.run(kGetFwInfo, 0);
}

// "dflash get" hands its file name to a 32-byte name buffer.
constexpr size_t kDumpNameLimit = 31;

int parse_dflash(Parse& p) {
  const uint8_t chip = (p.argc > 4 && std::strcmp(p.argv[4], "m4") == 0) ? 1 : 0;
  if (p.argc < 4) return refuse(Refusal::D);
  const char* file = p.argv[3];
  if (p.word_is(2, "update")) {
    p.params[0] = chip;
    uint32_t size = 0;
    if (!load_transfer_file(file, &size)) return 1;
    return p.run(kUpdateDataFlash, size);
  }
  if (p.word_is(2, "get")) {
    const size_t length = std::strlen(file);
    if (length > kDumpNameLimit) {
      console_printf("dump file name %s is longer than %zu characters\n", file, kDumpNameLimit);
      return 1;
    }
    std::memcpy(p.params.data(), file, length);
    p.params[length] = 0;
    p.params[length + 1] = chip;
    return p.run(kGetDataFlash, static_cast<uint32_t>(length + 1));
  }
  if (p.word_is(2, "list")) {
    DeviceImageState& image = device_image_state();
    uint32_t size = 0;
    if (!load_image_file(file, chip, &size)) return 1;
    dflash_print_config(image.buffer.data(), size, file, chip);
    return 1;
  }
  return refuse(Refusal::D);
}

int parse_update_boot_flag(Parse& p) {
  if (p.argc < 3) return refuse(Refusal::BootFlag);
  p.params[0] = low_byte(parse_decimal_word(p.argv[2]));
  return p.run(kUpdateBootFlag, 1);
}

int parse_write_disk_status(Parse& p) {
  if (p.words() < 3) return refuse(Refusal::S);
  int64_t adapter = parse_decimal_word(p.argv[2]);
  int64_t channel = parse_decimal_word(p.argv[3]);
  if (adapter > 1) adapter = 1;
  if (channel > 39) channel = 39;
  p.params[0] = low_byte(adapter);
  p.params[1] = low_byte(channel);
  if (starts_with(p.argv[4], "NA")) {
    p.params[2] = 0;
  } else if (starts_with(p.argv[4], "OK")) {
    p.params[2] = 1;
  } else {
    p.params[2] = 2;
  }
  return p.run(kWriteDiskStatus, 3);
}

int parse_mac(Parse& p) {
  if (!p.word_is(2, "update")) return p.run(kGetMac, 0);
  if (p.argc < 9) return refuse(Refusal::M1);
  for (int i = 0; i < 6; ++i) p.params[i] = low_byte(parse_hex_word(p.argv[3 + i]));
  if (p.params[0] != 0x02 || p.params[1] != 0x5a || p.params[2] != 0x11) {
    std::fill(p.params.begin(), p.params.end(), uint8_t{0});
    return refuse(Refusal::M2);
  }
  return p.run(kUpdateMac, 6);
}

int parse_alias(Parse& p) {
  if (!p.word_is(2, "update") || p.argc < 4) return refuse(Refusal::A);
  put_text(p.params, 0, p.argv[3], 10);
  return p.run(kUpdateAlias, 10);
}

int parse_sn(Parse& p) {
  if (!p.word_is(2, "update")) return p.run(kGetSn, 0);
  if (p.argc < 4) return refuse(Refusal::N);
  put_text(p.params, 0, p.argv[3], 13);
  return p.run(kUpdateSn, 13);
}

int parse_continue(Parse& p) {
  for (uint8_t i = 0; i < 60; ++i) p.params[i] = i;
  return p.run(kContinue, 60);
}

int parse_test(Parse& p) {
  if (p.argc < 3) return too_few("too few parameters\n");
  if (p.word_is(2, "write")) {
    if (p.argc < 4) return refuse(Refusal::X);
    put_text(p.params, 0, p.argv[3], 8);
    return p.run(kSimpleWrite, 8);
  }
  if (p.word_is(2, "read")) return p.run(kSimpleRead, 0);
  console_printf("Invalid command\n");
  print_usage(false);
  return 1;
}

int parse_config_id(Parse& p) {
  // Only prints: there is no table row behind this word.
  console_printf("PID(%.15s), VID(%.15s)\n", p.word(2), p.word(3));
  return 1;
}

// "-" as the password word reads the password from standard input, where no other user of the
// host can see it. false, with a message, when nothing could be read.
bool password_word(const char* word, std::string* typed, const char** password) {
  *password = word;
  if (std::strcmp(word, "-") != 0) return true;
  if (!read_secret_line(typed)) {
    console_printf("no password could be read from standard input\n");
    return false;
  }
  *password = typed->c_str();
  return true;
}

int parse_login(Parse& p) {
  if (p.words() < 2) return refuse(Refusal::G);
  std::string typed;
  const char* password = nullptr;
  if (!password_word(p.argv[3], &typed, &password)) return 1;
  build_login_payload(p.argv[2], password, p.params.subspan<0, kLoginPayloadSize>());
  return p.run(kNetUserLogin, kLoginPayloadSize);
}

int parse_change(Parse& p) {
  if (p.words() < 3) return refuse(Refusal::C);
  if (p.word_is(2, "user")) {
    build_rename_payload(p.argv[3], p.argv[4], p.params.subspan<0, kRenamePayloadSize>());
    // The count follows the new name as typed; the bytes past its 16-character field are zero.
    const size_t typed = std::strlen(p.argv[4]);
    const size_t limit = kPayloadLimit - kNetNameWidth;
    return p.run(kNetUserChange, static_cast<uint32_t>(kNetNameWidth + std::min(typed, limit)));
  }
  if (p.word_is(2, "pwd")) {
    std::string typed;
    const char* password = nullptr;
    if (!password_word(p.argv[4], &typed, &password)) return 1;
    if (!build_password_block(p.argv[3], password, p.params.subspan<0, kPasswordPayloadSize>())) {
      console_printf("change pwd: no random key could be drawn\n");
      return 1;
    }
    return p.run(kNetPwdChange, kPasswordPayloadSize);
  }
  return refuse(Refusal::C);
}

/// Writers of fixed-size host status records; words past the record are not part of it.
int parse_values(Parse& p, uint32_t table_index, int needed, bool hex, const char* too_few_text) {
  if (p.words() < needed) return too_few(too_few_text);
  for (int i = 0; i < needed; ++i) {
    const char* w = p.argv[2 + i];
    p.params[i] = hex ? low_byte(parse_hex_word(w)) : low_byte(parse_decimal_word(w));
  }
  return p.run(table_index, static_cast<uint32_t>(needed));
}

int parse_write_raid_status(Parse& p) {
  return parse_values(p, kWriteRaidStatus, 13, true, "too few parameters\n");
}

int parse_write_pcie_info(Parse& p) {
  return parse_values(p, kWritePcieInfo, 3, false, "too few parameters \n");
}

int parse_write_raid_info(Parse& p) {
  return parse_values(p, kWriteRaidInfo, 36, true, "too few parameters\n");
}

int parse_write_disk_info(Parse& p) {
  if (p.words() < 40) return too_few("too few parameters \n");
  for (int i = 0; i < 3; ++i) p.params[i] = low_byte(parse_decimal_word(p.argv[2 + i]));
  for (int i = 3; i < 40; ++i) p.params[i] = low_byte(parse_hex_word(p.argv[2 + i]));
  return p.run(kWriteDiskInfo, 40);
}

/// Board ID and port ID (decimal), then a byte list (hexadecimal) of at most `bytes` entries.
int parse_disk_bytes(Parse& p, uint32_t table_index, size_t bytes, const char* too_few_text,
                     const char* keyword) {
  if (p.words() < 3) return too_few(too_few_text);
  p.params[0] = low_byte(parse_decimal_word(p.argv[2]));
  p.params[1] = low_byte(parse_decimal_word(p.argv[3]));
  if (!put_hexes(p, 4, 2, 2 + bytes)) return refuse_too_many(keyword, 2 + bytes);
  return p.run(table_index, 2 + static_cast<uint32_t>(p.argc - 4));
}

// Widths of the disk model and disk serial number fields of their records.
constexpr size_t kDiskModelWidth = 40;
constexpr size_t kDiskSnWidth = 20;

int parse_write_disk_model(Parse& p) {
  return parse_disk_bytes(p, kWriteDiskModel, kDiskModelWidth, "too few parameters \n",
                          "write_disk_model");
}

int parse_write_disk_sn(Parse& p) {
  return parse_disk_bytes(p, kWriteDiskSn, kDiskSnWidth, "too few parameters\n", "write_disk_sn");
}

int parse_oem(Parse& p) {
  if (p.argc < 4) {
    p.params[0] = 0;
    return p.run(kGetOemData, 1);
  }
  if (p.word_is(2, "update")) {
    if (p.argc < 6) return refuse(Refusal::O);
    p.params[0] = low_byte(parse_hex_word(p.argv[3]));
    p.params[1] = low_byte(parse_hex_word(p.argv[4]));
    put_text(p.params, 2, p.argv[5], 16);
    return p.run(kUpdateOemData, 18);
  }
  if (p.word_is(2, "get")) {
    p.params[0] = low_byte(parse_hex_word(p.argv[3]));
    return p.run(kGetOemData, 1);
  }
  return p.run(kGetOemData, 0);
}

int parse_target(Parse& p) {
  if (!p.word_is(2, "update")) return p.run(kGetUpdateTarget, 0);
  if (p.argc < 7) return refuse(Refusal::P);
  const uint32_t device_id = parse_hex_word(p.argv[3]);
  p.target->bytes[0] = low_byte(parse_hex_word(p.argv[5]));
  p.target->bytes[1] = low_byte(parse_hex_word(p.argv[4]));
  (void)store_le16(p.target->bytes, 2, static_cast<uint16_t>(device_id));
  uint32_t size = 0;
  if (!load_transfer_file(p.argv[6], &size)) return 1;
  return p.run(kSetUpdateTarget, size);
}

// UPDATE PNAME carries the product name in a 16-byte payload; a longer name would be cut by the
// MCU, so it is refused instead.
constexpr size_t kProductNameLimit = 16;

int parse_pname(Parse& p) {
  if (!p.word_is(2, "update")) return p.run(kGetPname, 0);
  if (p.argc < 4) return refuse(Refusal::E);
  const size_t length = std::strlen(p.argv[3]);
  if (length > kProductNameLimit) {
    console_printf("product name %s is longer than %zu characters\n", p.argv[3], kProductNameLimit);
    return 1;
  }
  put_text(p.params, 0, p.argv[3], kProductNameLimit);
  return p.run(kUpdatePname, static_cast<uint32_t>(length));
}

int parse_raid(Parse& p) {
  if (p.words() >= 2 && p.word_is(2, "get")) {
    const bool info = p.word_is(3, "info");
    if (info || p.word_is(3, "status")) {
      const uint32_t id = p.argc > 4 ? parse_hex_word(p.argv[4]) : 0;
      (void)store_be32(p.params, 0, id);
      return p.run(info ? kGetRaidInfo : kGetRaidStatus, 4);
    }
  }
  return p.run(kGetRaidIndex, 0);
}

int parse_pcie(Parse& p) {
  if (p.argc < 5 || !p.word_is(2, "get") || !p.word_is(3, "info")) return refuse(Refusal::I);
  p.params[0] = low_byte(parse_hex_word(p.argv[4]));
  return p.run(kGetPcieInfo, 1);
}

int parse_disk(Parse& p) {
  if (p.words() < 4 || !p.word_is(2, "get")) return refuse(Refusal::K);
  struct Query {
    const char* word;
    uint32_t index;
  };
  constexpr std::array<Query, 4> kQueries = {{{"status", kGetDiskStatus},
                                              {"model", kGetDiskModel},
                                              {"sn", kGetDiskSn},
                                              {"info", kGetDiskInfo}}};
  for (const Query& q : kQueries) {
    if (!p.word_is(3, q.word)) continue;
    p.params[0] = low_byte(parse_hex_word(p.argv[4]));
    p.params[1] = low_byte(parse_hex_word(p.argv[5]));
    return p.run(q.index, 2);
  }
  return refuse(Refusal::K);
}

template <uint32_t kIndex>
int plain(Parse& p) {
  return p.run(kIndex, 0);
}

struct Keyword {
  const char* word;
  int (*parse)(Parse&);
};

// Matched in this order by the beginning of the first word.
constexpr std::array<Keyword, 40> kKeywords = {{
    {"beep", parse_beep},
    {"led", parse_led},
    {"fan", parse_fan},
    {"temp", parse_temp},
    {"fw", parse_fw},
    {"dflash", parse_dflash},
    {"update_boot_flag", parse_update_boot_flag},
    {"clr_disk_status", plain<kClearDiskStatus>},
    {"write_disk_status", parse_write_disk_status},
    {"mac", parse_mac},
    {"update_conf", plain<kUpdateConfig>},
    {"alias", parse_alias},
    {"sn", parse_sn},
    {"reset", plain<kReset>},
    {"rldrom", plain<kRunLdrom>},
    {"continue", parse_continue},
    {"flashmode", plain<kGetFlashmode>},
    {"deviceID", plain<kDeviceId>},
    {"deviceMSG", plain<kNetDevMsg>},
    {"capability", plain<kCapability>},
    {"raprom", plain<kRunAprom>},
    {"test", parse_test},
    {"configID", parse_config_id},
    {"ipaddr", plain<kGetIpaddr>},
    {"message", plain<kGetMessage>},
    {"login", parse_login},
    {"change", parse_change},
    {"write_raid_status", parse_write_raid_status},
    {"write_pcie_info", parse_write_pcie_info},
    {"write_disk_model", parse_write_disk_model},
    {"write_disk_sn", parse_write_disk_sn},
    {"write_disk_info", parse_write_disk_info},
    {"write_raid_info", parse_write_raid_info},
    {"oem", parse_oem},
    {"port_info", plain<kGetPortInfo>},
    {"target", parse_target},
    {"pname", parse_pname},
    {"raid", parse_raid},
    {"pcie", parse_pcie},
    {"disk", parse_disk},
}};

}  // namespace

int parse_command(int argc, char** argv, uint32_t* index, ParameterArea parameters, uint32_t* count,
                  TargetDescriptor* target) {
  Parse p{argc, argv, index, parameters, count, target};
  if (argc >= 2) {
    for (const Keyword& k : kKeywords) {
      if (starts_with(argv[1], k.word)) return k.parse(p);
    }
  }
  console_printf("INVALID Command format\n");
  print_usage(false);
  return 1;
}

}  // namespace kvx
