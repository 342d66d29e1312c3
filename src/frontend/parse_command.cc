/*
 * Turns a command line into a ParsedCommand. parse_command matches the first word against
 * kKeywords by prefix, in table order, and hands a Parse to that word's parser. The parser either
 * fills the command's table row, parameter count, parameter bytes, file use or action and returns
 * 0, or prints a refusal and returns 1. The usage, refusal and keyword tables are built at compile
 * time and checked by static_asserts, and the word-form and command-word lists are derived from
 * kKeywords. print_only_form and secret_word walk the same table without parsing, to classify a
 * command line before it runs.
 */
#include "frontend/parse_command.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/numbers.h"
#include "frontend/usage.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/secret_input.h"
#include "platform/settings.h"
#include "protocol/board_fields.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/identity_records.h"
#include "protocol/monitor_records.h"
#include "protocol/netuser_payload.h"
#include "protocol/report.h"
#include "session/keys.h"
#include "update/dataflash_update.h"

namespace kvx {

namespace {

// First line of most refusals in kRefusals, before the form it shows.
constexpr const char* kInvalid = "Invalid command: It should be as below:\n";

// The forms of the words the numbered usage lines leave out, shown by their refusals.
constexpr const char* kLoginForm = "kvx_cli.exe login username password\n";
// Besides their refusals, kLoginForm and kChangeForm are the usage column of the login and change
// rows in kKeywords.
constexpr const char* kChangeForm = "kvx_cli.exe change user old new, or\n";

// Room for a command payload in a frame after its header.
constexpr size_t kPayloadLimit = kReqPayloadRoom;

// "fw update" without an option byte: any value but the announce-only one transfers the image.
constexpr uint8_t kFwUpdateTransfer = 10;

// Highest adapter and channel a disk status names; larger numbers are brought down to them.
constexpr int64_t kLastAdapter = 1;
// std::min only lowers larger values. For example, "write_disk_status 5 70 OK" stores adapter 1
// and channel 39.
constexpr int64_t kLastChannel = 39;

// Values of the fixed host status records.
constexpr int kRaidStatusValues = 13;
// How many words parse_values reads for each record. Words past the count are ignored and are not
// counted as parameters.
constexpr int kPcieInfoValues = 3;
constexpr int kRaidInfoValues = 36;
constexpr int kDiskInfoValues = 40;
constexpr int kDiskInfoDecimals = 3;  // board ID, port ID and logical port ID come first, decimal

// Refusals, named by the command word whose form they show.
enum class Refusal : uint8_t {
  kBeep,
  kLed,
  kFan,
  kTempNotSet,  // word 2 is not "set"
  kTempTooFew,  // fewer than two words
  kFwUpdate,
  kDflash,
  kWriteDiskStatus,
  kMacUpdate,  // fewer than six octets
  kMacPrefix,  // an address outside the board maker's prefix
  kAlias,
  kSn,
  kTestWrite,
  kLogin,
  kChange,
  kOemUpdate,
  kTargetUpdate,
  kPname,
  kPcie,
  kDisk,
  kUpdateBootFlag,
  kSession,
  // Not a refusal: it is the number of refusals, and so the size of kRefusals.
  kCount,
};

// The usage text, a line each: two headings, then one form of a command word per line, the word
// first after the program name. Kept with the words it shows: a new word adds its line here.
constexpr auto kUsageLines = std::to_array<const char*>({
    "kvx_cli Commands: <cmd> [parameters], please check user guide for details\n",
    "kvx_cli Commands: <cmd> [parameters], for example:\n",
    "kvx_cli.exe beep <[on]..[off]>..[get]\n",
    "kvx_cli.exe led 0 on 1 off\n",
    "kvx_cli.exe fan <[get][set]> <[speed][cnt][mode][lhspeed]> [fan mode:1,2,3,4] "
    "[[0][1][2][3]]\n",
    "kvx_cli.exe temp set <temp low> <temp high> <sensor select> <warning threshold> <alarm "
    "threshold>\n",
    "kvx_cli.exe mac [get]\n",
    "kvx_cli.exe mac update 0x02 0x5a 0x11 0x00 0x00 0x00\n",
    "kvx_cli.exe fw get_info\n",
    "kvx_cli.exe fw update bin_file\n",
    "kvx_cli.exe fw ver\n",
    "kvx_cli.exe sn update Stellamar1234\n",
    "kvx_cli.exe alias update Alias12345\n",
    "kvx_cli.exe sn [get]\n",
    "kvx_cli.exe clr_disk_status\n",
    "kvx_cli.exe write_disk_status <adapter number,0 or 1> <channel number,0~39> "
    "<status,NA,OK,FAIL>\n",
    "kvx_cli.exe update_conf\n",
    "kvx_cli.exe update_boot_flag 0\n",
    "kvx_cli.exe reset\n",
    "kvx_cli.exe flashmode\n",
    "kvx_cli.exe rldrom\n",
    "kvx_cli.exe raprom\n",
    "kvx_cli.exe deviceID\n",
    "kvx_cli.exe capability\n",
    "kvx_cli.exe deviceMSG\n",
    "kvx_cli.exe test write Hello123 \n",
    "kvx_cli.exe test read \n",
    "kvx_cli.exe ipaddr get \n",
    "kvx_cli.exe message get \n",
    "kvx_cli.exe write_raid_status <raid ID 0x.> <raid members, bit based 0x.> <raid crash "
    "members, bit based,0x.> <status,0x0:normal,..>\n",
    "kvx_cli.exe write_pcie_info <board ID 0 or 1> <PCIe type,0,1..5> <lanes, 1,2,4,8,16>\n",
    "kvx_cli.exe write_disk_model <board ID 0 or 1> <portID,0,1..5> <disk model, 0x41 0x42 "
    "0x43...>\n",
    "kvx_cli.exe write_disk_sn <board ID 0 or 1> <portID,0,1> <disk sn, 0x41 0x42 0x43...>\n",
    "kvx_cli.exe write_disk_info <board ID 0 or 1> <portID,0,1> <logical portID 0,1> <disk type "
    "0x31> <LBA size,12 34 56 78 ab cd ef 00> <avail LBA size,12 34 56 78 ab cd ef 00> <fw "
    "ver,0x41 0x42 0x43 0x41 0x42 0x43 0x41 0x42> <SAS address,12 34 56 78 ab cd ef 00> <sector "
    "size 1> <disk lane,8> <temperature,37> <critcal temp,99>\n",
    "kvx_cli.exe write_raid_info <raid ID,0x12 0x34 0x56 0x78> <raid name,0x41 0x41 0x41 0x41 "
    "0x30 0x31 0x32 0x33 0x30 0x31 0x32 0x33 0x30 0x31 0x32 0x33> <LBA size,12 34 56 78 ab cd ef "
    "00> <raid member,12 34 56 78> <raid mode,7> <block size,4> <sector size,4> <cachePolicy 1>\n",
    "kvx_cli.exe dflash update bin_file\n",
    "kvx_cli.exe dflash get bin_file\n",
    "kvx_cli.exe dflash list bin_file\n",
    "kvx_cli.exe oem get <offset 0x00,..>\n",
    "kvx_cli.exe oem update <offset 0x00,..> <platform,0x01,..> LS3A5000\n",
    "kvx_cli.exe df_gen - i ZDQ7xxx.bin - o dataflash.bin - v 010000\n",
    "kvx_cli.exe df_gen_json -j [df.json] -b [dataflash.bin]\n",
    "kvx_cli.exe port_info get \n",
    "kvx_cli.exe target get \n",
    "kvx_cli.exe target update DID REV option file \n",
    "kvx_cli.exe pname get \n",
    "kvx_cli.exe pname update ZDQ7749E\n",
    "kvx_cli.exe raid get index\n",
    "kvx_cli.exe raid get info <raid_id,0x12345678>\n",
    "kvx_cli.exe raid get status <raid_id,0x12345678>\n",
    "kvx_cli.exe pcie get info <CntrID,0,1>\n",
    "kvx_cli.exe disk get status <adapter,0,1> <channel,0...39>\n",
    "kvx_cli.exe disk get model <CntrID,0,1> <portID,0,1...>\n",
    "kvx_cli.exe disk get sn <CntrID,0,1> <portID,0,1...>\n",
    "kvx_cli.exe disk get info <CntrID,0,1> <portID,0,1...>\n",
});

// The usage line that shows `form` ("target update"): the line whose words after the program name
// begin with it; nullptr when none does. A refusal that shows the same form takes its line here.
constexpr const char* usage_form(std::string_view form) {
  // The first matching line wins, so a form that is the prefix of an earlier line's words takes
  // that earlier line.
  for (const char* line : kUsageLines) {
    const std::string_view text(line);
    if (text.starts_with(kUsageProgram) && text.substr(kUsageProgram.size()).starts_with(form)) {
      return line;
    }
  }
  // A nullptr reaching a kRefusals row makes refusals_in_order false, so a form with no usage line
  // stops the build.
  return nullptr;
}

// One refusal's text: up to three parts printed back to back. The third is optional.
struct RefusalText {
  Refusal index;
  const char* first;
  const char* second;
  const char* third;
};

// Indexed directly by Refusal in refuse(), so row i must be the refusal with value i.
constexpr std::array<RefusalText, static_cast<size_t>(Refusal::kCount)> kRefusals = {{
    {Refusal::kBeep, kInvalid, "kvx_cli Commands: beep <[on]..[off]..[get]>\n", nullptr},
    {Refusal::kLed, kInvalid, "kvx_cli Commands: led 0 on 1 off\n", nullptr},
    {Refusal::kFan, kInvalid, usage_form("fan "), nullptr},
    {Refusal::kTempNotSet, kInvalid, "kvx_cli.exe temp set 50 100 0\n", nullptr},
    {Refusal::kTempTooFew, kInvalid, "kvx_cli.exe temp set 50 100 0 55 60\n", nullptr},
    {Refusal::kFwUpdate, "no enough arguments\n", "usage:kvx_cli.exe fw update bin_file\n",
     nullptr},
    {Refusal::kDflash, "no enough arguments\n", "usage:kvx_cli.exe dflash update bin_file\n",
     nullptr},
    {Refusal::kWriteDiskStatus, kInvalid, "kvx_cli.exe: write_disk_status 0 39 NA\n", nullptr},
    {Refusal::kMacUpdate, kInvalid, "kvx_cli.exe update_mac 0x02 0x5a 0x11 0x00 0x00 0x00\n",
     nullptr},
    {Refusal::kMacPrefix, "NOT Stellamar MAC address,should as below:\n",
     "kvx_cli.exe update_mac 0x02 0x5a 0x11 0xxx 0xxx 0xxx\n", nullptr},
    {Refusal::kAlias, kInvalid, usage_form("alias update"), nullptr},
    {Refusal::kSn, kInvalid, "kvx_cli.exe update_sn Stellamar1234\n", nullptr},
    {Refusal::kTestWrite, kInvalid, "kvx_cli.exe test write Hello123\n", nullptr},
    {Refusal::kLogin, "change format should as below:\n", kLoginForm, nullptr},
    {Refusal::kChange, "change format should as below:\n", kChangeForm,
     "kvx_cli.exe change pwd username 583104\n"},
    {Refusal::kOemUpdate, kInvalid, "kvx_cli.exe oem update 0x00 0x01 LS3A5000\n", nullptr},
    {Refusal::kTargetUpdate, "no enough arguments\n", usage_form("target update"), nullptr},
    {Refusal::kPname, kInvalid, usage_form("pname update"), nullptr},
    {Refusal::kPcie, kInvalid, "kvx_cli.exe pcie get info 0\n", nullptr},
    {Refusal::kDisk, kInvalid,
     "kvx_cli.exe disk get status|model|sn|info <adapter|CntrID,0,1> <channel|PortID,0..39>\n",
     nullptr},
    {Refusal::kUpdateBootFlag, kInvalid, usage_form("update_boot_flag "), nullptr},
    {Refusal::kSession, kInvalid, kSessionCheckUsage, nullptr},
}};

// Checks at compile time that each row sits at its enum value and has its first two parts.
constexpr bool refusals_in_order() {
  for (size_t i = 0; i < kRefusals.size(); ++i) {
    const RefusalText& r = kRefusals[i];
    if (static_cast<size_t>(r.index) != i || r.first == nullptr || r.second == nullptr)
      return false;
  }
  return true;
}
static_assert(refusals_in_order(), "one refusal row per Refusal, in enum order");

/// Keyword match: the word begins with the keyword (case-sensitive).
bool starts_with(const char* word, const char* keyword) {
  // The keyword must be a prefix of the word: "offline" matches "off", while "o" does not match
  // "on", because strncmp stops at the word's terminator.
  return std::strncmp(word, keyword, std::strlen(keyword)) == 0;
}

/// The command line being parsed and what the parse fills in.
struct Parse {
  // Where refusals and errors are printed.
  Console& console;
  int argc;
  char** argv;
  // Filled in by the parse: row, count, file use, target, session words and action.
  ParsedCommand& command;
  // The parameter bytes the parsers write; parse_command sets it from command.parameters.
  ParameterArea params;

  /// Words after the keyword.
  int words() const { return argc - 2; }
  /// Word n counted from the program name (the keyword is word 1); "" past the end.
  const char* word(int n) const { return n < argc ? argv[n] : ""; }
  // False past the end, so a missing word never matches a keyword.
  bool word_is(int n, const char* keyword) const {
    return n < argc && starts_with(argv[n], keyword);
  }

  /// Chooses the row the command line runs and its parameter count; 0, for the caller to
  /// return.
  int use_row(uint32_t table_index, uint32_t parameter_count) {
    // Only these two fields are set; file use and the other fields keep whatever the parser or
    // caller gave them.
    command.index = table_index;
    command.count = parameter_count;
    return 0;
  }

  /// As use_row, with the file's bytes in the transfer buffer; the count becomes the file size.
  int use_row_with_file(uint32_t table_index, const char* file) {
    // The count of 0 is a placeholder; the file's size replaces it as the parameter count.
    command.file_use = FileUse::kTransfer;
    command.file = file;
    return use_row(table_index, 0);
  }

  /// The refusal's text; 1, for the caller to return.
  int refuse(Refusal which) const {
    // Prints first, second and, if present, third part as one message. The row comes straight from
    // the enum value.
    const RefusalText& r = kRefusals[static_cast<size_t>(which)];
    console.message(Severity::kError, "%s%s%s", r.first, r.second,
                    r.third != nullptr ? r.third : "");
    return 1;
  }

  /// `text`, then the short usage; 1.
  int too_few(const char* text) const {
    // The text comes first, then the short usage (false asks print_usage for the short form).
    console.message(Severity::kError, "%s", text);
    print_usage(console, false);
    return 1;
  }

  /// A value list that would not fit the parameter area is refused before anything is sent; 1.
  int refuse_too_many(const char* keyword, size_t limit) const {
    // The limit printed is the one that was exceeded, in parameter bytes.
    console.message(Severity::kError, "%s: too many values, at most %zu parameter bytes fit\n",
                    keyword, limit);
    return 1;
  }
};

/// Copies the word's first `width` characters, zero-padded.
void put_text(ParameterArea params, size_t offset, const char* text, size_t width) {
  // Copies at most width bytes and no terminator. A 20-character word with width 16 copies its
  // first 16 characters.
  const size_t n = std::min(std::strlen(text), width);
  std::memcpy(params.data() + offset, text, n);
}

/// Stores decimal words from word `first` on at parameter offset `at`; false when they do not fit.
bool put_decimals(const Parse& p, int first, size_t at, size_t limit) {
  // Word w lands at offset at + (w - first). For example, with first 4, at 1 and limit L, more
  // than L - 1 words after word 3 fail before any byte past the limit is written.
  for (int w = first; w < p.argc; ++w, ++at) {
    if (at >= limit) return false;
    p.params[at] = low_byte(parse_decimal_word(p.argv[w]));
  }
  return true;
}

// As put_decimals, but each word is read as hexadecimal, with or without "0x".
bool put_hexes(const Parse& p, int first, size_t at, size_t limit) {
  for (int w = first; w < p.argc; ++w, ++at) {
    if (at >= limit) return false;
    p.params[at] = low_byte(parse_hex_word(p.argv[w]));
  }
  return true;
}

// "on" and "off" send the set byte and a state byte (count 2). "get" sends a single 0 (count 1).
// Anything else is refused.
int parse_beep(Parse& p) {
  if (p.word_is(2, "on")) {
    p.params[0] = kBeepSet;
    p.params[1] = 1;
    return p.use_row(kBeepControl, 2);
  }
  if (p.word_is(2, "off")) {
    p.params[0] = kBeepSet;
    p.params[1] = 0;
    return p.use_row(kBeepControl, 2);
  }
  if (p.word_is(2, "get")) {
    p.params[0] = 0;
    return p.use_row(kBeepControl, 1);
  }
  return p.refuse(Refusal::kBeep);
}

// The words after "led" are pairs of an LED number and on or off.
int parse_led(Parse& p) {
  if (p.words() < 2) return p.refuse(Refusal::kLed);
  // Checked before the loop, so no byte is written past the parameter area.
  if (static_cast<size_t>(p.words()) > kParameterAreaSize) {
    return p.refuse_too_many("led", kParameterAreaSize);
  }
  for (int w = 2; w < p.argc; ++w) {
    const size_t at = static_cast<size_t>(w - 2);
    // Even offsets hold LED numbers, odd offsets hold 1 for on and 0 for off. For example, "led 0
    // on 1 off" stores 0,1,1,0.
    if (at % 2 == 0) {
      p.params[at] = low_byte(parse_decimal_word(p.argv[w]));
    } else if (starts_with(p.argv[w], "on")) {
      p.params[at] = 1;
    } else if (starts_with(p.argv[w], "off")) {
      p.params[at] = 0;
    } else {
      return p.refuse(Refusal::kLed);
    }
  }
  // An unpaired last LED number is stored but not counted.
  return p.use_row(kLedControl, static_cast<uint32_t>(p.words()) & ~1u);
}

// "get speed" asks for the speed. Any other word after "get", or none, asks for count and
// settings.
int parse_fan(Parse& p) {
  if (p.words() < 2) return p.refuse(Refusal::kFan);
  if (p.word_is(2, "get")) {
    p.params[0] = p.word_is(3, "speed") ? kFanGetSpeed : kFanGetCountAndSettings;
    return p.use_row(kFanControl, 1);
  }
  if (!p.word_is(2, "set")) return p.refuse(Refusal::kFan);
  // Any third word other than speed or lhspeed, including cnt, mode or none, selects the mode
  // setting.
  if (p.word_is(3, "speed")) {
    p.params[0] = kFanSetSpeed;
  } else if (p.word_is(3, "lhspeed")) {
    p.params[0] = kFanSetLowHigh;
  } else {
    p.params[0] = kFanSetMode;
  }
  if (!put_decimals(p, 4, 1, kPayloadLimit)) return p.refuse_too_many("fan", kPayloadLimit);
  // One selector byte plus one per value. For example, "fan set speed 30 40" stores the
  // selector,30,40 with count 3.
  return p.use_row(kFanControl, 1 + static_cast<uint32_t>(std::max(0, p.argc - 4)));
}

// Too few words is checked before the "set" word, so "temp" alone gets the too-few form.
int parse_temp(Parse& p) {
  if (p.words() < 2) return p.refuse(Refusal::kTempTooFew);
  if (!p.word_is(2, "set")) return p.refuse(Refusal::kTempNotSet);
  p.params[0] = kTempSet;
  if (!put_decimals(p, 3, 1, kPayloadLimit)) return p.refuse_too_many("temp", kPayloadLimit);
  // For example, "temp set 50 100 0 55 60" sends the set byte and five values, count 6.
  return p.use_row(kTempControl, 1 + static_cast<uint32_t>(p.argc - 3));
}

// Option byte: a fifth word gives it in decimal; with exactly four words it is 10, which transfers
// the image.
int parse_fw(Parse& p) {
  if (p.word_is(2, "update")) {
    if (p.argc < 4) return p.refuse(Refusal::kFwUpdate);
    p.params[0] = p.argc == 5 ? low_byte(parse_decimal_word(p.argv[4])) : kFwUpdateTransfer;
    return p.use_row_with_file(kUpdateAprom, p.argv[3]);
  }
  // Any word other than update or ver, or no word at all, asks for the firmware information.
  if (p.word_is(2, "ver")) return p.use_row(kFwVersion, 0);
  return p.use_row(kGetFwInfo, 0);
}

int parse_dflash(Parse& p) {
  // The chip is 1 only when the fifth word is exactly "m4". Any other fifth word, or none, gives
  // 0.
  const uint8_t chip = (p.argc > 4 && std::strcmp(p.argv[4], "m4") == 0) ? 1 : 0;
  // Each form needs the file word, so every form is refused when it is missing.
  if (p.argc < 4) return p.refuse(Refusal::kDflash);
  const char* file = p.argv[3];
  if (p.word_is(2, "update")) {
    p.params[0] = chip;
    return p.use_row_with_file(kUpdateDataFlash, file);
  }
  if (p.word_is(2, "get")) {
    // The name, a zero byte and the chip byte go in the area, but the count covers only the name
    // and its zero. For example, "dump.bin" gives bytes 0–7 for the name, 8 = 0, 9 = chip, and a
    // count of 9.
    const size_t length = std::strlen(file);
    if (length > kFileNameLimit) {
      p.console.message(Severity::kError, "dump file name %s is longer than %zu characters\n", file,
                        kFileNameLimit);
      return 1;
    }
    std::memcpy(p.params.data(), file, length);
    p.params[length] = 0;
    p.params[length + 1] = chip;
    return p.use_row(kGetDataFlash, static_cast<uint32_t>(length + 1));
  }
  if (p.word_is(2, "list")) {
    // Runs no table row: the file is only listed, so the index and count are left unset here.
    p.command.file_use = FileUse::kListImage;
    p.command.file = file;
    p.command.chip = chip;
    return 0;
  }
  return p.refuse(Refusal::kDflash);
}

// One decimal word, cut to its low byte. For example, 258 stores 2.
int parse_update_boot_flag(Parse& p) {
  if (p.argc < 3) return p.refuse(Refusal::kUpdateBootFlag);
  p.params[0] = low_byte(parse_decimal_word(p.argv[2]));
  return p.use_row(kUpdateBootFlag, 1);
}

// Needs adapter, channel and status words, so argv[4] is present once the check passes.
int parse_write_disk_status(Parse& p) {
  if (p.words() < 3) return p.refuse(Refusal::kWriteDiskStatus);
  int64_t adapter = parse_decimal_word(p.argv[2]);
  int64_t channel = parse_decimal_word(p.argv[3]);
  adapter = std::min(adapter, kLastAdapter);
  channel = std::min(channel, kLastChannel);
  p.params[0] = low_byte(adapter);
  p.params[1] = low_byte(channel);
  // NA gives 0 and OK gives 1; any other word, not only FAIL, gives 2. Matching is by prefix.
  if (starts_with(p.argv[4], "NA")) {
    p.params[2] = 0;
  } else if (starts_with(p.argv[4], "OK")) {
    p.params[2] = 1;
  } else {
    p.params[2] = 2;
  }
  return p.use_row(kWriteDiskStatus, 3);
}

// Any word other than "update", or none, reads the address.
int parse_mac(Parse& p) {
  if (!p.word_is(2, "update")) return p.use_row(kGetMac, 0);
  // Six octets are needed, as words 3 to 8.
  if (p.argc < 9) return p.refuse(Refusal::kMacUpdate);
  for (size_t i = 0; i < kMacWidth; ++i) {
    p.params[i] = low_byte(parse_hex_word(p.argv[3 + i]));
  }
  // The first octets must equal kMacPrefix. On a mismatch the whole area is cleared before the
  // refusal, so no partial address stays behind.
  if (!std::equal(kMacPrefix.begin(), kMacPrefix.end(), p.params.begin())) {
    std::fill(p.params.begin(), p.params.end(), uint8_t{0});
    return p.refuse(Refusal::kMacPrefix);
  }
  return p.use_row(kUpdateMac, kMacWidth);
}

// The count is always the full field width, whatever the length of the typed alias.
int parse_alias(Parse& p) {
  if (!p.word_is(2, "update") || p.argc < 4) return p.refuse(Refusal::kAlias);
  put_text(p.params, 0, p.argv[3], kAliasWidth);
  return p.use_row(kUpdateAlias, kAliasWidth);
}

// Any word other than "update" reads the serial number. An update always sends the full field
// width.
int parse_sn(Parse& p) {
  if (!p.word_is(2, "update")) return p.use_row(kGetSn, 0);
  if (p.argc < 4) return p.refuse(Refusal::kSn);
  put_text(p.params, 0, p.argv[3], dflash::kSnWidth);
  return p.use_row(kUpdateSn, dflash::kSnWidth);
}

// Byte i holds i, cut to 8 bits, over the whole payload room; the count is that room.
int parse_continue(Parse& p) {
  for (size_t i = 0; i < kReqPayloadRoom; ++i) p.params[i] = static_cast<uint8_t>(i);
  return p.use_row(kContinue, kReqPayloadRoom);
}

// An unknown word after "test" gets its own message and the short usage, not a refusal row.
int parse_test(Parse& p) {
  if (p.argc < 3) return p.too_few("too few parameters\n");
  if (p.word_is(2, "write")) {
    if (p.argc < 4) return p.refuse(Refusal::kTestWrite);
    put_text(p.params, 0, p.argv[3], kTestWordWidth);
    return p.use_row(kSimpleWrite, kTestWordWidth);
  }
  if (p.word_is(2, "read")) return p.use_row(kSimpleRead, 0);
  p.console.message(Severity::kError, "Invalid command\n");
  print_usage(p.console, false);
  return 1;
}

// Each of words 2 and 3 is cut to kConfigIdWidth characters; a missing word becomes empty. The 1
// returned keeps any row from being run.
int parse_config_id(Parse& p) {
  // Only shown: there is no table row behind this word.
  const auto shown = [](const char* word) {
    return std::string(std::string_view(word).substr(0, kConfigIdWidth));
  };
  p.command.config_id = ConfigIdRecord{shown(p.word(2)), shown(p.word(3))};
  return 1;
}

// Where the password of "login" and of "change pwd" stands.
constexpr int kLoginPasswordWord = 3;
// "change pwd USER NEW": the new password is word 4.
constexpr int kNewPasswordWord = 4;

// "-" as the password word reads the password from standard input, where no other user of the
// host can see it.
bool password_from_input(const char* word) {
  // Only the exact word "-" counts; "-x" is a password like any other.
  return std::strcmp(word, "-") == 0;
}

// false, with a message, when nothing could be read.
bool password_word(Console& console, const char* word, std::string* typed, const char** password) {
  *password = word;
  // A typed password stays the word itself. Nothing is read from input.
  if (!password_from_input(word)) return true;
  if (!read_secret_line(typed)) {
    console.message(Severity::kError, "no password could be read from standard input\n");
    return false;
  }
  *password = typed->c_str();
  return true;
}

// Two words are needed, so argv[kLoginPasswordWord] exists.
int parse_login(Parse& p) {
  if (p.words() < 2) return p.refuse(Refusal::kLogin);
  std::string typed;
  const char* password = nullptr;
  if (!password_word(p.console, p.argv[kLoginPasswordWord], &typed, &password)) return 1;
  // The payload fills the first kLoginPayloadSize bytes of the area.
  build_login_payload(p.argv[2], password, p.params.subspan<0, kLoginPayloadSize>());
  return p.use_row(kNetUserLogin, kLoginPayloadSize);
}

int parse_change(Parse& p) {
  // Three words are needed, so argv[3] and argv[4] exist for both forms.
  if (p.words() < 3) return p.refuse(Refusal::kChange);
  if (p.word_is(2, "user")) {
    build_rename_payload(p.argv[3], p.argv[4], p.params.subspan<0, kRenamePayloadSize>());
    // The count follows the new name as typed; the bytes past its 16-character field are zero.
    const size_t typed = std::strlen(p.argv[4]);
    // The count covers the name field plus the typed new name, kept within the payload room. For
    // example, "bob" gives kNetNameWidth + 3.
    const size_t limit = kPayloadLimit - kNetNameWidth;
    return p.use_row(kNetUserChange, static_cast<uint32_t>(kNetNameWidth + std::min(typed, limit)));
  }
  if (p.word_is(2, "pwd")) {
    std::string typed;
    const char* password = nullptr;
    if (!password_word(p.console, p.argv[kNewPasswordWord], &typed, &password)) return 1;
    // This fails only when the block could not be built; the message reports a key that could not
    // be drawn.
    if (!build_password_block(p.argv[3], password, p.params.subspan<0, kPasswordPayloadSize>())) {
      p.console.message(Severity::kError, "change pwd: no random key could be drawn\n");
      return 1;
    }
    return p.use_row(kNetPwdChange, kPasswordPayloadSize);
  }
  return p.refuse(Refusal::kChange);
}

// One accepted value for "-a" and the algorithm it selects.
struct AuthChoice {
  const char* word;  // matched exactly, as an option value
  uint8_t alg;
};
// Values outside this table are refused by parse_session.
constexpr std::array<AuthChoice, 2> kAuthChoices = {
    {{"sha1", kAuthHmacSha1}, {"sha256", kAuthHmacSha256}}};

// What a word after "session check" is to the grammar, given whether the user was named before.
enum class SessionWord : uint8_t {
  kAuthOption,    // "-a", its value next
  kKeyFromInput,  // "-"
  kUnknownOption,
  kUser,
  kKey,  // a word after the user: a key, which the command line never carries
};

// The order matters: "-a" and "-" are matched before the generic '-' test. A second word that is
// not an option is a key. For example, in "session check alice secret", "secret" is kKey.
SessionWord session_word(const char* word, bool user_named) {
  if (std::strcmp(word, "-a") == 0) return SessionWord::kAuthOption;
  if (std::strcmp(word, "-") == 0) return SessionWord::kKeyFromInput;
  if (word[0] == '-') return SessionWord::kUnknownOption;
  return user_named ? SessionWord::kKey : SessionWord::kUser;
}

// "session check [user] [-] [-a sha1|sha256]", words after "check" in any order. The key never
// comes from the command line, where every user of the host could read it.
int parse_session(Parse& p) {
  // Whether a user was named is read from words.user, so a later word is classified against the
  // earlier ones.
  if (!p.word_is(2, "check")) return p.refuse(Refusal::kSession);
  SessionCheckWords& words = p.command.session;
  for (int w = 3; w < p.argc; ++w) {
    const char* word = p.argv[w];
    switch (session_word(word, words.user != nullptr)) {
      case SessionWord::kAuthOption: {
        // Takes the next word as the value and skips it. Past the end the value is "", which
        // matches no choice and is refused.
        const char* value = p.word(++w);
        const auto choice =
            std::find_if(kAuthChoices.begin(), kAuthChoices.end(),
                         [&](const AuthChoice& c) { return !std::strcmp(c.word, value); });
        if (choice == kAuthChoices.end()) return p.refuse(Refusal::kSession);
        // A later "-a" overrides an earlier one.
        words.auth_alg = choice->alg;
        break;
      }
      case SessionWord::kKeyFromInput:
        words.key_from_input = true;
        break;
      case SessionWord::kUnknownOption:
        // Unknown options are refused at once, before any later word is looked at.
        return p.refuse(Refusal::kSession);
      case SessionWord::kUser:
        words.user = word;
        break;
      case SessionWord::kKey:
        p.console.message(
            Severity::kError,
            "session check: the key is read from standard input (\"-\") or from %s, never from "
            "the command line\n",
            kNetKeySetting);
        // Refused without echoing the word; secret_word reports the same word as a key.
        return 1;
    }
  }
  // No table row is chosen. The action alone tells the caller to run the session check.
  p.command.action = CommandAction::kSessionCheck;
  return 0;
}

// Whether word n of "session check" is a key typed on the command line. The words are walked as
// the parse walks them, on past the point where it refuses, since that refusal still shows them.
bool session_key_word(int argc, char** argv, int n) {
  // The first word is not looked at here; secret_word has already matched it.
  if (argc < 3 || !starts_with(argv[2], "check")) return false;
  bool user_named = false;
  // Classifies words the same way parse_session does but never stops at a refusal. For example, in
  // "session check alice -a sha1 k", alice is the user, sha1 is skipped and k (word 6) is a key.
  for (int w = 3; w < argc && w <= n; ++w) {
    switch (session_word(argv[w], user_named)) {
      case SessionWord::kAuthOption:
        ++w;  // its value names an algorithm
        break;
      case SessionWord::kUser:
        user_named = true;
        break;
      case SessionWord::kKey:
        if (w == n) return true;
        break;
      case SessionWord::kKeyFromInput:
      case SessionWord::kUnknownOption:
        break;
    }
  }
  return false;
}

/// Writers of fixed-size host status records; words past the record are not part of it.
int parse_values(Parse& p, uint32_t table_index, int needed, bool hex, const char* too_few_text) {
  // Fewer than `needed` words gets the caller's text and the short usage.
  if (p.words() < needed) return p.too_few(too_few_text);
  for (int i = 0; i < needed; ++i) {
    const char* w = p.argv[2 + i];
    // Word 2 + i goes to byte i. Hex words accept "0x12" or "12" alike.
    p.params[i] = hex ? low_byte(parse_hex_word(w)) : low_byte(parse_decimal_word(w));
  }
  return p.use_row(table_index, static_cast<uint32_t>(needed));
}

int parse_write_raid_status(Parse& p) {
  return parse_values(p, kWriteRaidStatus, kRaidStatusValues, true, "too few parameters\n");
}

int parse_write_pcie_info(Parse& p) {
  return parse_values(p, kWritePcieInfo, kPcieInfoValues, false, "too few parameters \n");
}

int parse_write_raid_info(Parse& p) {
  return parse_values(p, kWriteRaidInfo, kRaidInfoValues, true, "too few parameters\n");
}

int parse_write_disk_info(Parse& p) {
  // Board, port and logical port are read in decimal; all later words are hex, so "37" becomes
  // 0x37.
  if (p.words() < kDiskInfoValues) return p.too_few("too few parameters \n");
  for (int i = 0; i < kDiskInfoValues; ++i) {
    const char* w = p.argv[2 + i];
    p.params[i] = low_byte(i < kDiskInfoDecimals ? parse_decimal_word(w) : parse_hex_word(w));
  }
  return p.use_row(kWriteDiskInfo, kDiskInfoValues);
}

/// Board ID and port ID (decimal), then a byte list (hexadecimal) of at most `bytes` entries.
int parse_disk_bytes(Parse& p, uint32_t table_index, size_t bytes, const char* too_few_text,
                     const char* keyword) {
  // Board ID, port ID and at least one byte word are needed.
  if (p.words() < 3) return p.too_few(too_few_text);
  p.params[0] = low_byte(parse_decimal_word(p.argv[2]));
  p.params[1] = low_byte(parse_decimal_word(p.argv[3]));
  // At most `bytes` values after the two IDs. For example, "write_disk_sn 0 1 0x41 0x42" stores
  // 0,1,0x41,0x42 with count 4.
  if (!put_hexes(p, 4, 2, 2 + bytes)) return p.refuse_too_many(keyword, 2 + bytes);
  return p.use_row(table_index, 2 + static_cast<uint32_t>(p.argc - 4));
}

int parse_write_disk_model(Parse& p) {
  return parse_disk_bytes(p, kWriteDiskModel, kDiskModelWidth, "too few parameters \n",
                          "write_disk_model");
}

int parse_write_disk_sn(Parse& p) {
  return parse_disk_bytes(p, kWriteDiskSn, kDiskSnWidth, "too few parameters\n", "write_disk_sn");
}

// Update: offset, platform, then the text from byte 2, always with the full record width as count.
int parse_oem(Parse& p) {
  if (p.word_is(2, "update")) {
    if (p.argc < 6) return p.refuse(Refusal::kOemUpdate);
    p.params[0] = low_byte(parse_hex_word(p.argv[3]));
    p.params[1] = low_byte(parse_hex_word(p.argv[4]));
    put_text(p.params, 2, p.argv[5], dflash::kOemDataWidth);
    return p.use_row(kUpdateOemData, kOemRecordWidth);
  }
  // With no offset word ("oem" or "oem get"), offset 0 is asked for.
  if (p.argc < 4) {
    p.params[0] = 0;
    return p.use_row(kGetOemData, 1);
  }
  if (p.word_is(2, "get")) {
    p.params[0] = low_byte(parse_hex_word(p.argv[3]));
    return p.use_row(kGetOemData, 1);
  }
  // A fourth word after a second word other than get or update sends no parameter bytes.
  return p.use_row(kGetOemData, 0);
}

// Any word other than "update" reads the target.
int parse_target(Parse& p) {
  if (!p.word_is(2, "update")) return p.use_row(kGetUpdateTarget, 0);
  // DID, REV, option and file are needed as words 3 to 6.
  if (p.argc < 7) return p.refuse(Refusal::kTargetUpdate);
  const uint32_t device_id = parse_hex_word(p.argv[3]);
  TargetDescriptor& target = p.command.target;
  // The descriptor goes in command.target, not the parameter area: option, then REV, then the low
  // 16 bits of DID, little-endian. For example, DID 0x1234 gives bytes 2,3 = 0x34,0x12.
  target.bytes[0] = low_byte(parse_hex_word(p.argv[5]));
  target.bytes[1] = low_byte(parse_hex_word(p.argv[4]));
  (void)store_le16(target.bytes, 2, static_cast<uint16_t>(device_id));
  return p.use_row_with_file(kSetUpdateTarget, p.argv[6]);
}

// UPDATE PNAME carries the product name in its field; a longer name would be cut by the MCU, so it
// is refused instead.
constexpr size_t kProductNameLimit = dflash::kProductNameWidth;

// Any word other than "update" reads the product name.
int parse_pname(Parse& p) {
  if (!p.word_is(2, "update")) return p.use_row(kGetPname, 0);
  if (p.argc < 4) return p.refuse(Refusal::kPname);
  const size_t length = std::strlen(p.argv[3]);
  // The length is checked before any byte is copied, so a refused name leaves the area untouched.
  if (length > kProductNameLimit) {
    p.console.message(Severity::kError, "product name %s is longer than %zu characters\n",
                      p.argv[3], kProductNameLimit);
    return 1;
  }
  put_text(p.params, 0, p.argv[3], kProductNameLimit);
  // The count is the name's own length, not the field width.
  return p.use_row(kUpdatePname, static_cast<uint32_t>(length));
}

// Only "get info" and "get status" take an ID; every other form, including a bare "raid", asks for
// the index.
int parse_raid(Parse& p) {
  if (p.words() >= 2 && p.word_is(2, "get")) {
    const bool info = p.word_is(3, "info");
    if (info || p.word_is(3, "status")) {
      // A missing ID sends 0. The ID is sent big-endian: 0x12345678 gives bytes 12 34 56 78.
      const uint32_t id = p.argc > 4 ? parse_hex_word(p.argv[4]) : 0;
      (void)store_be32(p.params, 0, id);
      return p.use_row(info ? kGetRaidInfo : kGetRaidStatus, 4);
    }
  }
  return p.use_row(kGetRaidIndex, 0);
}

int parse_pcie(Parse& p) {
  // The board ID is read as a hex word.
  if (p.argc < 5 || !p.word_is(2, "get") || !p.word_is(3, "info")) return p.refuse(Refusal::kPcie);
  p.params[0] = low_byte(parse_hex_word(p.argv[4]));
  return p.use_row(kGetPcieInfo, 1);
}

int parse_disk(Parse& p) {
  // Four words are needed, so argv[4] and argv[5] exist for every query.
  if (p.words() < 4 || !p.word_is(2, "get")) return p.refuse(Refusal::kDisk);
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
    // Both IDs are read as hex words, so "39" becomes 0x39.
    p.params[0] = low_byte(parse_hex_word(p.argv[4]));
    p.params[1] = low_byte(parse_hex_word(p.argv[5]));
    return p.use_row(q.index, 2);
  }
  // A query word that matches none of the four is refused.
  return p.refuse(Refusal::kDisk);
}

// The parser for words that take no parameters: the row is fixed by the template argument and the
// count is 0.
template <uint32_t kIndex>
int plain(Parse& p) {
  return p.use_row(kIndex, 0);
}

// One command word: its parser, its forms for the form list, the table rows it may run, and its
// usage.
struct Keyword {
  const char* word;
  int (*parse)(Parse&);
  const char* forms;  // the words that may follow, as WordForms describes them
  uint64_t rows;      // the command table rows the word may run, a bit each
  const char* usage;  // as CommandWord describes it
};

// Sets bit i for each row i. For example, rows 0 and 3 give 0b1001.
constexpr uint64_t runs(std::initializer_list<CommandIndex> indices) {
  uint64_t rows = 0;
  for (CommandIndex i : indices) rows |= uint64_t{1} << i;
  return rows;
}
// Keeps each shift in runs below 64.
static_assert(kCommandCount <= 64, "a word's rows are bits of one 64-bit mask");
// For words that run no table row themselves (configID, session).
constexpr uint64_t kNoRow = 0;
// Marks a word whose usage is taken as listed, with no form of its own.
constexpr const char* kListed = nullptr;

// Matched in this order by the beginning of the first word.
// clang-format off
constexpr auto kKeywords = std::to_array<Keyword>({
    {"beep", parse_beep, "on|off|get", runs({kBeepControl}), kListed},
    {"led", parse_led, "N on|off", runs({kLedControl}), kListed},
    {"fan", parse_fan, "get speed|cnt|mode|lhspeed;set speed|cnt|mode|lhspeed N...",
     runs({kFanControl}), kListed},
    {"temp", parse_temp, "set N...", runs({kTempControl}), kListed},
    {"fw", parse_fw, "update FILE;ver;get_info", runs({kUpdateAprom, kFwVersion, kGetFwInfo}),
     kListed},
    {"dflash", parse_dflash, "update|get|list FILE m4", runs({kUpdateDataFlash, kGetDataFlash}),
     kListed},
    {"update_boot_flag", parse_update_boot_flag, "N", runs({kUpdateBootFlag}), kListed},
    {"clr_disk_status", plain<kClearDiskStatus>, "", runs({kClearDiskStatus}), kListed},
    {"write_disk_status", parse_write_disk_status, "N N NA|OK|FAIL", runs({kWriteDiskStatus}),
     kListed},
    {"mac", parse_mac, "get;update 0x02 0x5a 0x11 N N N", runs({kGetMac, kUpdateMac}), kListed},
    {"update_conf", plain<kUpdateConfig>, "", runs({kUpdateConfig}), kListed},
    {"alias", parse_alias, "update TEXT", runs({kUpdateAlias}), kListed},
    {"sn", parse_sn, "get;update TEXT", runs({kGetSn, kUpdateSn}), kListed},
    {"reset", plain<kReset>, "", runs({kReset}), kListed},
    {"rldrom", plain<kRunLdrom>, "", runs({kRunLdrom}), kListed},
    {"continue", parse_continue, "", runs({kContinue}), kUnlisted},
    {"flashmode", plain<kGetFlashmode>, "", runs({kGetFlashmode}), kListed},
    {"deviceID", plain<kDeviceId>, "", runs({kDeviceId}), kListed},
    {"deviceMSG", plain<kNetDevMsg>, "", runs({kNetDevMsg}), kListed},
    {"capability", plain<kCapability>, "", runs({kCapability}), kListed},
    {"raprom", plain<kRunAprom>, "", runs({kRunAprom}), kListed},
    {"test", parse_test, "write TEXT;read", runs({kSimpleWrite, kSimpleRead}), kListed},
    {"configID", parse_config_id, "TEXT TEXT", kNoRow, kUnlisted},
    {"ipaddr", plain<kGetIpaddr>, "get", runs({kGetIpaddr}), kListed},
    {"message", plain<kGetMessage>, "get", runs({kGetMessage}), kListed},
    {"login", parse_login, "TEXT TEXT", runs({kNetUserLogin}), kLoginForm},
    {"change", parse_change, "user TEXT TEXT;pwd TEXT TEXT", runs({kNetUserChange, kNetPwdChange}),
     kChangeForm},
    {kSessionWord, parse_session,
     "check -a sha1|sha256;check - -a sha1|sha256;check TEXT -a sha1|sha256;"
     "check TEXT - -a sha1|sha256",
     kNoRow, kSessionCheckUsage},
    {"write_raid_status", parse_write_raid_status, "N...", runs({kWriteRaidStatus}), kListed},
    {"write_pcie_info", parse_write_pcie_info, "N...", runs({kWritePcieInfo}), kListed},
    {"write_disk_model", parse_write_disk_model, "N N N...", runs({kWriteDiskModel}), kListed},
    {"write_disk_sn", parse_write_disk_sn, "N N N...", runs({kWriteDiskSn}), kListed},
    {"write_disk_info", parse_write_disk_info, "N...", runs({kWriteDiskInfo}), kListed},
    {"write_raid_info", parse_write_raid_info, "N...", runs({kWriteRaidInfo}), kListed},
    {"oem", parse_oem, "get N;update N N TEXT", runs({kGetOemData, kUpdateOemData}), kListed},
    {"port_info", plain<kGetPortInfo>, "get", runs({kGetPortInfo}), kListed},
    {"target", parse_target, "get;update N N N FILE", runs({kGetUpdateTarget, kSetUpdateTarget}),
     kListed},
    {"pname", parse_pname, "get;update TEXT", runs({kGetPname, kUpdatePname}), kListed},
    {"raid", parse_raid, "get index|info|status", runs({kGetRaidIndex, kGetRaidInfo, kGetRaidStatus}),
     kListed},
    {"pcie", parse_pcie, "get info N", runs({kGetPcieInfo}), kListed},
    {"disk", parse_disk, "get status|model|sn|info N N",
     runs({kGetDiskStatus, kGetDiskModel, kGetDiskSn, kGetDiskInfo}), kListed},
});
// clang-format on

constexpr bool begins_with(std::string_view word, std::string_view keyword) {
  // A constexpr prefix test for the checks below. Unlike starts_with, it works on string_views.
  return word.substr(0, keyword.size()) == keyword;
}

// Every row has a word, and no keyword begins with an earlier one, which would hide it.
constexpr bool keywords_reachable() {
  // An empty word would prefix every word and hide every later row. For example, a row "d" placed
  // before "dflash" would take every "dflash" command line.
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    if (kKeywords[i].word == nullptr || *kKeywords[i].word == 0) return false;
    for (size_t j = 0; j < i; ++j) {
      if (begins_with(kKeywords[i].word, kKeywords[j].word)) return false;
    }
  }
  return true;
}
// Breaks the build on a hidden or empty keyword.
static_assert(keywords_reachable());

// Built at compile time from kKeywords, in the same order.
constexpr auto kWordForms = [] {
  std::array<WordForms, kKeywords.size()> forms{};
  for (size_t i = 0; i < kKeywords.size(); ++i) forms[i] = {kKeywords[i].word, kKeywords[i].forms};
  return forms;
}();

// Built at compile time, in the same order as kKeywords; each entry has the word, its row mask and
// its usage.
constexpr auto kCommandWords = [] {
  std::array<CommandWord, kKeywords.size()> words{};
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    const Keyword& k = kKeywords[i];
    words[i] = {k.word, k.rows, k.usage};
  }
  return words;
}();

}  // namespace

// Spans over static constexpr arrays, valid for the whole run.
std::span<const char* const> usage_lines() {
  return kUsageLines;
}

std::span<const WordForms> command_word_forms() {
  return kWordForms;
}

std::span<const CommandWord> command_words() {
  return kCommandWords;
}

// The first keyword that matches decides, just as in parse_command. configID always only prints;
// dflash prints only with a "list" word.
const char* print_only_form(int argc, char** argv) {
  if (argc < 2) return nullptr;
  for (const Keyword& k : kKeywords) {
    if (!starts_with(argv[1], k.word)) continue;
    if (k.parse == parse_config_id) return "configID";
    if (k.parse == parse_dflash && argc > 2 && starts_with(argv[2], "list")) return "dflash list";
    return nullptr;
  }
  return nullptr;
}

// n counts from the program name. Words 0 and 1 and words past the end are never secret.
bool secret_word(int argc, char** argv, int n) {
  if (argc < 2 || n < 2 || n >= argc) return false;
  for (const Keyword& k : kKeywords) {
    if (!starts_with(argv[1], k.word)) continue;
    if (k.parse == parse_login) {
      // Only word 3 of login is secret, and not when it is "-".
      return n == kLoginPasswordWord && !password_from_input(argv[n]);
    }
    if (k.parse == parse_change) {
      // Only word 4 is secret, and only for "change pwd"; "change user" carries no password.
      return n == kNewPasswordWord && starts_with(argv[2], "pwd") && !password_from_input(argv[n]);
    }
    if (k.parse == parse_session) return session_key_word(argc, argv, n);
    return false;
  }
  return false;
}

// The first keyword that is a prefix of the first word picks the parser, and its 0 or 1 is
// returned.
int parse_command(Console& console, int argc, char** argv, ParsedCommand& command) {
  Parse p{console, argc, argv, command, command.parameters};
  if (argc >= 2) {
    for (const Keyword& k : kKeywords) {
      if (starts_with(argv[1], k.word)) return k.parse(p);
    }
  }
  // No first word, or one matching no keyword, gets this message, the short usage and 1.
  console.message(Severity::kError, "INVALID Command format\n");
  print_usage(console, false);
  return 1;
}

}  // namespace kvx
