#pragma once

#include <array>
#include <string_view>
#include "platform/console.h"

namespace kvx {

/// The usage text, a line each: two headings, then one form of a command word per line, the word
/// first after the program name.
inline constexpr auto kUsageLines = std::to_array<const char*>({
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

/// The usage line that shows `form` ("target update"): the line whose words after the program name
/// begin with it; nullptr when none does. A refusal that shows the same form takes its line here.
constexpr const char* usage_form(std::string_view form) {
  constexpr std::string_view kProgram = "kvx_cli.exe ";
  for (const char* line : kUsageLines) {
    const std::string_view text(line);
    if (text.starts_with(kProgram) && text.substr(kProgram.size()).starts_with(form)) return line;
  }
  return nullptr;
}

/// The command word a usage line shows; empty for the headings.
constexpr std::string_view usage_word(std::string_view line) {
  constexpr std::string_view kProgram = "kvx_cli.exe ";
  if (!line.starts_with(kProgram)) return {};
  line.remove_prefix(kProgram.size());
  return line.substr(0, line.find_first_of(" \n"));
}

/// Line 1 always; all lines when `full` is set or the verbose switch is on.
void print_usage(Console& console, bool full);

/// The command word of the secure session's check.
inline constexpr const char* kSessionWord = "session";

/// The form of "session check", which the numbered usage lines do not hold.
inline constexpr const char* kSessionCheckUsage =
    "kvx_cli.exe session check [user] [-] [-a sha1|sha256]\n";

/// "help WORD" for a word the numbered usage lines do not hold (the secure session's word, or any
/// of the options taken before the command word, such as "--board" or "-b", for all of them):
/// prints its usage and returns true; false (nothing printed) for any other word.
[[nodiscard]] bool print_word_usage(Console& console, const char* word);

}  // namespace kvx
