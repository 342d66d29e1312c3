/*
 * Tests the command-line grammar by driving parse_command the way the program's entry does and
 * checking what it fills in or prints. The parse helper puts a program name in front of the words
 * and builds a null-terminated argv. It runs the parse on a capturing console and can then have
 * the front end read the named file into a board, before copying the ParsedCommand into a plain
 * Parsed value. Table-driven suites cover runnable lines and refusals. The remaining tests check
 * limits and verbose usage, and cross-check the completion forms, usage lines, manual page and
 * declared rows against what the parse actually does.
 */
#include "frontend/parse_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli_entry.h"
#include "frontend/command_front_end.h"
#include "frontend/usage.h"
#include "protocol/command_table.h"
#include "protocol/netuser_payload.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "update/command_executor.h"

namespace kvx {
namespace {

// rc starts at -1, neither success nor refusal, so the retry loops below that run while rc != 0
// always make at least one parse. file is held as a std::string so a Parsed owns its text instead
// of pointing into words that are local to parse.
struct Parsed {
  int rc = -1;
  CommandAction action = CommandAction::kRunRow;
  uint32_t index = 0;
  uint32_t count = 0;
  std::array<uint8_t, kParameterAreaSize> params{};
  TargetDescriptor target;
  FileUse file_use = FileUse::kNone;
  std::string file;
  std::string out;
};

/// The parse of the words and, with `read_file`, the front end's reading of the file they name
/// into `board` (a fresh one when none is given), on a console in verbose mode when `verbose`.
Parsed parse(std::vector<std::string> words, bool read_file = false, Board* board = nullptr,
             bool verbose = false) {
  // parse_command reads word 1 as the command word, so a program name must take slot 0 just as in
  // main's argv.
  words.insert(words.begin(), "kvx_cli");
  // The pointers point into the strings of `words`, so nothing may be added to `words` after this
  // loop, or they could dangle.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  // A trailing nullptr mirrors main's argv. argc below counts only the real words, program name
  // included.
  argv.push_back(nullptr);
  testing::ConsoleCapture console;
  console.set_verbose(verbose);
  ParsedCommand command;
  Parsed p;
  p.rc = parse_command(console, static_cast<int>(words.size()), argv.data(), command);
  // A print-only word's record, shown as the front end shows it.
  if (command.config_id) print_text(console, *command.config_id);
  // A board is always built, so one exists to read into whether or not the caller passed one.
  Board fresh(nullptr, console);
  Board& target = board != nullptr ? *board : fresh;
  // The board's own console is saved and put back after the read. The capturing console dies when
  // parse returns, and the caller's board must not keep a reference to it.
  Console& board_console = target.console();
  target.set_console(console);  // the read's texts are the parse's
  // The file is read only after a parse that asked to run something. Its result replaces rc, so a
  // missing or oversized file turns 0 into 1.
  if (p.rc == 0 && read_file) p.rc = read_command_file(target, command);
  target.set_console(board_console);
  p.action = command.action;
  p.index = command.index;
  p.count = command.count;
  p.params = command.parameters;
  p.target = command.target;
  p.file_use = command.file_use;
  p.file = command.file != nullptr ? command.file : "";
  // Taken last, so out holds the parse's texts, any configID record and the read's messages in the
  // order they were printed.
  p.out = console.take_out();
  return p;
}

// Each int is narrowed to uint8_t, so the values in the tables must lie in 0..255 or they wrap.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// params gives only the leading bytes. The test pads it with zeros up to kParameterAreaSize before
// comparing.
struct RunCase {
  std::vector<std::string> words;
  uint32_t index;
  uint32_t count;
  std::vector<uint8_t> params;  // the parameter area starts with these; the rest is zero
};

// Joins with one blank between words and none at the ends, for readable failure messages.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// GoogleTest calls this overload to print a failing parameter, so a failure shows the command line
// instead of raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << '"' << joined(c.words) << '"';
}

class ParseRuns : public ::testing::TestWithParam<RunCase> {};

// A line that runs a row must print nothing while parsing. The whole area is compared, so a stray
// byte past the expected prefix also fails.
TEST_P(ParseRuns, GivesIndexBytesAndCount) {
  const RunCase& c = GetParam();
  const Parsed p = parse(c.words);
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.index, c.index);
  EXPECT_EQ(p.count, c.count);
  std::array<uint8_t, kParameterAreaSize> want{};
  std::copy(c.params.begin(), c.params.end(), want.begin());
  EXPECT_EQ(p.params, want);
}

// Traced from the tables: "fw anything" falls back to the info row. "m4" sets the last dflash byte
// to 1, while "M4" and "m487" leave it 0, so the match is exact and case-sensitive. "raid get info
// 12345678" packs two hex digits per byte, most significant first, and "0xA" lands in the last
// byte. After their leading decimal words, the write_disk_model values are hex with or without
// "0x". Counts can differ from the bytes given: "sn update AB" sends 13 and "alias update" keeps
// ten characters.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseRuns,
    ::testing::Values(
        RunCase{{"beep", "on"}, kBeepControl, 2, bytes({1, 1})},
        RunCase{{"beep", "off"}, kBeepControl, 2, bytes({1, 0})},
        RunCase{{"beep", "getx"}, kBeepControl, 1, bytes({0})},
        RunCase{{"led", "1", "on", "2", "off", "3"}, kLedControl, 4, bytes({1, 1, 2, 0, 3})},
        RunCase{{"led", "3", "on", "0", "off"}, kLedControl, 4, bytes({3, 1, 0, 0})},
        RunCase{{"fan", "set", "mode", "2"}, kFanControl, 2, bytes({3, 2})},
        RunCase{{"fan", "get", "cnt"}, kFanControl, 1, bytes({2})},
        RunCase{{"fan", "get", "speed"}, kFanControl, 1, bytes({0})},
        RunCase{{"fan", "set", "speed", "30", "40"}, kFanControl, 3, bytes({1, 30, 40})},
        RunCase{{"fan", "set", "lhspeed", "20", "80"}, kFanControl, 3, bytes({4, 20, 80})},
        RunCase{{"temp", "set", "50", "100", "0", "55", "60"},
                kTempControl,
                6,
                bytes({1, 50, 100, 0, 55, 60})},
        RunCase{{"fw", "ver"}, kFwVersion, 0, {}}, RunCase{{"fw"}, kGetFwInfo, 0, {}},
        RunCase{{"fw", "get_info"}, kGetFwInfo, 0, {}},
        RunCase{{"fw", "anything"}, kGetFwInfo, 0, {}},
        RunCase{{"dflash", "get", "out.bin"},
                kGetDataFlash,
                8,
                bytes({'o', 'u', 't', '.', 'b', 'i', 'n', 0, 0})},
        RunCase{{"dflash", "get", "out.bin", "m4"},
                kGetDataFlash,
                8,
                bytes({'o', 'u', 't', '.', 'b', 'i', 'n', 0, 1})},
        RunCase{{"dflash", "get", "out.bin", "M4"},
                kGetDataFlash,
                8,
                bytes({'o', 'u', 't', '.', 'b', 'i', 'n', 0, 0})},
        RunCase{{"dflash", "get", "out.bin", "m487"},
                kGetDataFlash,
                8,
                bytes({'o', 'u', 't', '.', 'b', 'i', 'n', 0, 0})},
        RunCase{{"update_boot_flag", "1"}, kUpdateBootFlag, 1, bytes({1})},
        RunCase{{"clr_disk_status"}, kClearDiskStatus, 0, {}},
        RunCase{{"write_disk_status", "5", "77", "FAIL"}, kWriteDiskStatus, 3, bytes({1, 39, 2})},
        RunCase{{"write_disk_status", "0", "3", "NAx"}, kWriteDiskStatus, 3, bytes({0, 3, 0})},
        RunCase{{"write_disk_status", "1", "4", "OK"}, kWriteDiskStatus, 3, bytes({1, 4, 1})},
        RunCase{{"mac", "update", "0x02", "0x5a", "0x11", "0x01", "0x02", "0x03"},
                kUpdateMac,
                6,
                bytes({0x02, 0x5a, 0x11, 1, 2, 3})},
        RunCase{{"mac"}, kGetMac, 0, {}}, RunCase{{"mac", "get"}, kGetMac, 0, {}},
        RunCase{{"update_conf"}, kUpdateConfig, 0, {}},
        RunCase{{"alias", "update", "Alias1234567"},
                kUpdateAlias,
                10,
                bytes({'A', 'l', 'i', 'a', 's', '1', '2', '3', '4', '5'})},
        RunCase{{"sn", "update", "AB"}, kUpdateSn, 13, bytes({'A', 'B'})},
        RunCase{{"sn"}, kGetSn, 0, {}}, RunCase{{"sn", "get"}, kGetSn, 0, {}},
        RunCase{{"resetx"}, kReset, 0, {}}, RunCase{{"rldrom"}, kRunLdrom, 0, {}},
        RunCase{{"flashmode"}, kGetFlashmode, 0, {}}, RunCase{{"deviceID"}, kDeviceId, 0, {}},
        RunCase{{"deviceMSG"}, kNetDevMsg, 0, {}}, RunCase{{"capability"}, kCapability, 0, {}},
        RunCase{{"raprom"}, kRunAprom, 0, {}},
        RunCase{{"test", "write", "Hello1234"},
                kSimpleWrite,
                8,
                bytes({'H', 'e', 'l', 'l', 'o', '1', '2', '3'})},
        RunCase{{"test", "read"}, kSimpleRead, 0, {}},
        RunCase{{"ipaddr", "get"}, kGetIpaddr, 0, {}}, RunCase{{"message"}, kGetMessage, 0, {}},
        RunCase{{"write_pcie_info", "1", "2", "16"}, kWritePcieInfo, 3, bytes({1, 2, 16})},
        RunCase{{"write_disk_model", "1", "5", "0x41", "42", "0x43"},
                kWriteDiskModel,
                5,
                bytes({1, 5, 0x41, 0x42, 0x43})},
        RunCase{{"write_disk_sn", "0", "1", "0x31"}, kWriteDiskSn, 3, bytes({0, 1, 0x31})},
        RunCase{{"oem", "update", "0x00", "0x08", "LS3A5000"},
                kUpdateOemData,
                18,
                bytes({0, 8, 'L', 'S', '3', 'A', '5', '0', '0', '0'})},
        RunCase{{"oem", "get", "0x10"}, kGetOemData, 1, bytes({0x10})},
        RunCase{{"oem", "get"}, kGetOemData, 1, bytes({0})},
        RunCase{{"oem"}, kGetOemData, 1, bytes({0})},
        RunCase{{"oem", "show", "all"}, kGetOemData, 0, {}},
        RunCase{{"port_info", "get"}, kGetPortInfo, 0, {}},
        RunCase{{"target", "get"}, kGetUpdateTarget, 0, {}},
        RunCase{{"pname", "update", "ZDQ7749E"},
                kUpdatePname,
                8,
                bytes({'Z', 'D', 'Q', '7', '7', '4', '9', 'E'})},
        RunCase{{"pname"}, kGetPname, 0, {}},
        RunCase{
            {"raid", "get", "info", "12345678"}, kGetRaidInfo, 4, bytes({0x12, 0x34, 0x56, 0x78})},
        RunCase{{"raid", "get", "info"}, kGetRaidInfo, 4, bytes({0, 0, 0, 0})},
        RunCase{{"raid", "get", "status", "0xA"}, kGetRaidStatus, 4, bytes({0, 0, 0, 0x0A})},
        RunCase{{"raid", "get", "index"}, kGetRaidIndex, 0, {}},
        RunCase{{"raid"}, kGetRaidIndex, 0, {}},
        RunCase{{"pcie", "get", "info", "1"}, kGetPcieInfo, 1, bytes({1})},
        RunCase{{"disk", "get", "status", "1", "0x27"}, kGetDiskStatus, 2, bytes({1, 0x27})},
        RunCase{{"disk", "get", "model", "0", "5"}, kGetDiskModel, 2, bytes({0, 5})},
        RunCase{{"disk", "get", "sn", "1", "2"}, kGetDiskSn, 2, bytes({1, 2})},
        RunCase{{"disk", "get", "info", "0", "a"}, kGetDiskInfo, 2, bytes({0, 0x0a})}));

// continue fills 60 bytes with their own offsets, 0 through 59. Bytes 60 to 63 are checked too, so
// they must stay zero.
TEST(ParseCommand, ContinueSendsOffsets) {
  const Parsed p = parse({"continue"});
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kContinue);
  EXPECT_EQ(p.count, 60u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(p.params[i], i < 60 ? i : 0) << i;
}

// The words for i = 1..13 are "10" through "22", read as hex, so the first byte is 0x10 and the
// thirteenth is 0x22.
TEST(ParseCommand, RecordWritersTakeTheirValues) {
  std::vector<std::string> raid_status = {"write_raid_status"};
  for (int i = 1; i <= 13; ++i) raid_status.push_back(std::to_string(i + 9));  // hex words
  Parsed p = parse(raid_status);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kWriteRaidStatus);
  EXPECT_EQ(p.count, 13u);
  EXPECT_EQ(p.params[0], 0x10);
  EXPECT_EQ(p.params[12], 0x22);

  // Three leading words plus 37 values make a count of 40. The second word "10" stays decimal
  // while the "1f" values are hex.
  std::vector<std::string> disk_info = {"write_disk_info", "1", "10", "3"};
  for (int i = 0; i < 37; ++i) disk_info.push_back("1f");
  p = parse(disk_info);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kWriteDiskInfo);
  EXPECT_EQ(p.count, 40u);
  EXPECT_EQ(p.params[1], 10);  // decimal
  EXPECT_EQ(p.params[3], 0x1f);
  EXPECT_EQ(p.params[39], 0x1f);

  // 36 words cycle "0x0" to "0x9", so byte 35 holds 35 % 10 = 5.
  std::vector<std::string> raid_info = {"write_raid_info"};
  for (int i = 0; i < 36; ++i) raid_info.push_back("0x" + std::to_string(i % 10));
  p = parse(raid_info);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kWriteRaidInfo);
  EXPECT_EQ(p.count, 36u);
  EXPECT_EQ(p.params[35], 5);
}

TEST(ParseCommand, NetworkUserPayloads) {
  // An empty password is accepted. The 48-byte login payload must match build_login_payload byte
  // for byte.
  Parsed p = parse({"login", "admin", ""});
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kNetUserLogin);
  EXPECT_EQ(p.count, 48u);
  std::array<uint8_t, kLoginPayloadSize> login{};
  build_login_payload("admin", "", login);
  EXPECT_TRUE(std::equal(login.begin(), login.end(), p.params.begin()));

  // The new name has 20 characters. The count keeps all 20, but only 16 bytes are stored at offset
  // 16, and byte 32 is zero.
  p = parse({"change", "user", "admin", "a-name-of-twenty-chr"});
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kNetUserChange);
  EXPECT_EQ(p.count, 36u);  // 16 plus the new name as typed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&p.params[16]), 16), "a-name-of-twenty");
  EXPECT_EQ(p.params[32], 0);

  // The password change sends 48 bytes with the user name at their start.
  p = parse({"change", "pwd", "admin", "secret"});
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.index, kNetPwdChange);
  EXPECT_EQ(p.count, 48u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&p.params[0]), 5), "admin");
}

TEST(ParseCommand, TargetUpdateFillsDescriptorAndReadsFile) {
  // A three-byte file, so the count and the zero byte right after it can be checked.
  testing::TempDir dir;
  testing::write_file(dir.file("eeprom.bin"), std::string("\x01\x02\x03", 3));
  Console console;
  Board board(nullptr, console);
  // Without read_file the parse only records the file's use and name. The board's transfer buffer
  // is left empty.
  const Parsed named = parse({"target", "update", "1f3d", "a", "10", dir.file("eeprom.bin")});
  ASSERT_EQ(named.rc, 0) << named.out;
  EXPECT_EQ(named.file_use, FileUse::kTransfer);
  EXPECT_EQ(named.file, dir.file("eeprom.bin"));
  EXPECT_EQ(board.transfer.image_length, 0u);  // the parse reads no file

  const Parsed p =
      parse({"target", "update", "1f3d", "a", "10", dir.file("eeprom.bin")}, true, &board);
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_EQ(p.index, kSetUpdateTarget);
  EXPECT_EQ(p.count, 3u);
  // The words "1f3d", "a" and "10" give {0x10, 0x0a, 0x3d, 0x1f}: the last word first, then the
  // revision, then the low and high bytes of 1f3d.
  EXPECT_EQ(p.target.bytes, (std::array<uint8_t, 4>{0x10, 0x0a, 0x3d, 0x1f}));
  // After the read, the count and the image length are the file's size, 3, not any value taken
  // from the words.
  EXPECT_EQ(board.transfer.image_length, 3u);
  EXPECT_EQ(board.transfer.buffer[2], 3);
  EXPECT_EQ(board.transfer.buffer[3], 0);
}

// With no option word the first parameter byte defaults to 10.
TEST(ParseCommand, FwUpdateReadsFileAndTakesOption) {
  testing::TempDir dir;
  testing::write_file(dir.file("fw.bin"), std::string(300, '\x5a'));
  Parsed p = parse({"fw", "update", dir.file("fw.bin")}, true);
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_EQ(p.index, kUpdateAprom);
  EXPECT_EQ(p.count, 300u);
  EXPECT_EQ(p.params[0], 10);
  // These parses skip the file read. Only the option byte is checked, so count is not compared
  // here.
  p = parse({"fw", "update", dir.file("fw.bin"), "3"});
  EXPECT_EQ(p.params[0], 3);
  p = parse({"fw", "update", dir.file("fw.bin"), "3", "extra"});
  EXPECT_EQ(p.params[0], 10);  // the option counts only as the fifth word

  // A missing file fails in the read, not the parse, with rc 1 and a single message line.
  p = parse({"fw", "update", dir.file("missing.bin")}, true);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, "open file of " + dir.file("missing.bin") + " failed\n");

  // One byte over kTransferBufferSize is refused. The message names the buffer's size.
  testing::write_file(dir.file("huge.bin"), std::string(kTransferBufferSize + 1, '\0'));
  p = parse({"fw", "update", dir.file("huge.bin")}, true);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out,
            "file " + dir.file("huge.bin") + " is larger than the 524288-byte transfer buffer\n");
}

struct RefusalCase {
  std::vector<std::string> words;
  std::string out;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << '"' << joined(c.words) << '"';
}

class ParseRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal returns 1 and prints exactly the expected text, and the run row is never reached.
TEST_P(ParseRefusals, PrintsAndSendsNothing) {
  const RefusalCase& c = GetParam();
  const Parsed p = parse(c.words);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, c.out);
}

// Shared openings of the refusal texts. Their exact spacing, including trailing blanks on some
// lines, is part of what is compared.
const std::string kInvalid = "Invalid command: It should be as below:\n";
const std::string kShortUsage =
    "kvx_cli Commands: <cmd> [parameters], please check user guide for details\n";
const std::string kSessionUsage = "kvx_cli.exe session check [user] [-] [-a sha1|sha256]\n";

// Not all of these cases are errors. configID prints its words back and returns 1, cutting a
// 17-character PID to 15. A dump name of 32 characters is one too many. A key given on the command
// line of session check is refused with its own message. "Reset" does not match, because command
// words are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseRefusals,
    ::testing::Values(
        RefusalCase{{"beep"}, kInvalid + "kvx_cli Commands: beep <[on]..[off]..[get]>\n"},
        RefusalCase{{"beep", "loud"}, kInvalid + "kvx_cli Commands: beep <[on]..[off]..[get]>\n"},
        RefusalCase{{"led", "1"}, kInvalid + "kvx_cli Commands: led 0 on 1 off\n"},
        RefusalCase{{"led", "1", "dim"}, kInvalid + "kvx_cli Commands: led 0 on 1 off\n"},
        RefusalCase{{"fan", "get"},
                    kInvalid + "kvx_cli.exe fan <[get][set]> <[speed][cnt][mode][lhspeed]> [fan "
                               "mode:1,2,3,4] [[0][1][2][3]]\n"},
        RefusalCase{{"temp", "get", "x"}, kInvalid + "kvx_cli.exe temp set 50 100 0\n"},
        RefusalCase{{"temp", "set"}, kInvalid + "kvx_cli.exe temp set 50 100 0 55 60\n"},
        RefusalCase{{"fw", "update"},
                    "no enough arguments\nusage:kvx_cli.exe fw update bin_file\n"},
        RefusalCase{{"dflash", "update"},
                    "no enough arguments\nusage:kvx_cli.exe dflash update bin_file\n"},
        RefusalCase{{"dflash", "erase", "x.bin"},
                    "no enough arguments\nusage:kvx_cli.exe dflash update bin_file\n"},
        RefusalCase{{"dflash", "get", std::string(32, 'n')},
                    "dump file name " + std::string(32, 'n') + " is longer than 31 characters\n"},
        RefusalCase{{"update_boot_flag"}, kInvalid + "kvx_cli.exe update_boot_flag 0\n"},
        RefusalCase{{"write_disk_status", "0", "1"},
                    kInvalid + "kvx_cli.exe: write_disk_status 0 39 NA\n"},
        RefusalCase{{"mac", "update", "0x02", "0x5a", "0x11", "0x01", "0x02"},
                    kInvalid + "kvx_cli.exe update_mac 0x02 0x5a 0x11 0x00 0x00 0x00\n"},
        RefusalCase{{"mac", "update", "0x00", "0x5a", "0x11", "0x01", "0x02", "0x03"},
                    "NOT Stellamar MAC address,should as below:\n"
                    "kvx_cli.exe update_mac 0x02 0x5a 0x11 0xxx 0xxx 0xxx\n"},
        RefusalCase{{"alias", "get"}, kInvalid + "kvx_cli.exe alias update Alias12345\n"},
        RefusalCase{{"sn", "update"}, kInvalid + "kvx_cli.exe update_sn Stellamar1234\n"},
        RefusalCase{{"test", "write"}, kInvalid + "kvx_cli.exe test write Hello123\n"},
        RefusalCase{{"test", "erase"}, "Invalid command\n" + kShortUsage},
        RefusalCase{{"test"}, "too few parameters\n" + kShortUsage},
        RefusalCase{{"configID", "0x7749", "0x1f3d"}, "PID(0x7749), VID(0x1f3d)\n"},
        RefusalCase{{"configID", "ABCDEFGHIJKLMNOPQ", "v"}, "PID(ABCDEFGHIJKLMNO), VID(v)\n"},
        RefusalCase{{"login", "admin"},
                    "change format should as below:\nkvx_cli.exe login username password\n"},
        RefusalCase{{"change", "user", "a"},
                    "change format should as below:\nkvx_cli.exe change user old new, or\n"
                    "kvx_cli.exe change pwd username 583104\n"},
        RefusalCase{{"change", "name", "a", "b"},
                    "change format should as below:\nkvx_cli.exe change user old new, or\n"
                    "kvx_cli.exe change pwd username 583104\n"},
        RefusalCase{{"write_raid_status", "1"}, "too few parameters\n" + kShortUsage},
        RefusalCase{{"write_pcie_info", "1", "2"}, "too few parameters \n" + kShortUsage},
        RefusalCase{{"write_disk_model", "1", "2"}, "too few parameters \n" + kShortUsage},
        RefusalCase{{"write_disk_sn", "1", "2"}, "too few parameters\n" + kShortUsage},
        RefusalCase{{"write_disk_info", "1", "2", "3"}, "too few parameters \n" + kShortUsage},
        RefusalCase{{"write_raid_info", "1"}, "too few parameters\n" + kShortUsage},
        RefusalCase{{"oem", "update", "0", "1"},
                    kInvalid + "kvx_cli.exe oem update 0x00 0x01 LS3A5000\n"},
        RefusalCase{{"oem", "update"}, kInvalid + "kvx_cli.exe oem update 0x00 0x01 LS3A5000\n"},
        RefusalCase{{"target", "update", "1f3d", "1", "10"},
                    "no enough arguments\nkvx_cli.exe target update DID REV option file \n"},
        RefusalCase{{"pname", "update"}, kInvalid + "kvx_cli.exe pname update ZDQ7749E\n"},
        RefusalCase{{"pname", "update", "ABCDEFGHIJKLMNOPQ"},
                    "product name ABCDEFGHIJKLMNOPQ is longer than 16 characters\n"},
        RefusalCase{{"pcie", "get", "info"}, kInvalid + "kvx_cli.exe pcie get info 0\n"},
        RefusalCase{{"disk", "get", "status", "1"},
                    kInvalid + "kvx_cli.exe disk get status|model|sn|info <adapter|CntrID,0,1> "
                               "<channel|PortID,0..39>\n"},
        RefusalCase{{"disk", "get", "size", "1", "2"},
                    kInvalid + "kvx_cli.exe disk get status|model|sn|info <adapter|CntrID,0,1> "
                               "<channel|PortID,0..39>\n"},
        RefusalCase{{"session"}, kInvalid + kSessionUsage},
        RefusalCase{{"session", "close"}, kInvalid + kSessionUsage},
        RefusalCase{{"session", "check", "-a", "md5"}, kInvalid + kSessionUsage},
        RefusalCase{{"session", "check", "-a"}, kInvalid + kSessionUsage},
        RefusalCase{{"session", "check", "-k", "kv0"}, kInvalid + kSessionUsage},
        RefusalCase{{"session", "check", "kv0", "583104"},
                    "session check: the key is read from standard input (\"-\") or from "
                    "KVX_NET_KEY, never from the command line\n"},
        RefusalCase{{"Reset"}, "INVALID Command format\n" + kShortUsage}));

// Two leading words plus 41 values need 43 bytes, one over the 42 that fit. After dropping one
// value, the line parses.
TEST(ParseCommand, OverlongValueListsAreRefused) {
  std::vector<std::string> model = {"write_disk_model", "0", "1"};
  for (int i = 0; i < 41; ++i) model.push_back("0x41");
  Parsed p = parse(model);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, "write_disk_model: too many values, at most 42 parameter bytes fit\n");
  model.pop_back();
  EXPECT_EQ(parse(model).rc, 0);

  // Two leading words plus 21 values need 23 bytes, one over the 22 allowed.
  std::vector<std::string> sn = {"write_disk_sn", "0", "1"};
  for (int i = 0; i < 21; ++i) sn.push_back("0x41");
  p = parse(sn);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, "write_disk_sn: too many values, at most 22 parameter bytes fit\n");

  // 33 number-and-state pairs need 66 bytes, more than the 64 available.
  std::vector<std::string> led = {"led"};
  for (int i = 0; i < 33; ++i) {
    led.push_back(std::to_string(i));
    led.push_back("on");
  }
  p = parse(led);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, "led: too many values, at most 64 parameter bytes fit\n");

  // 60 speeds plus the leading operation byte need 61 bytes, one over the 60 allowed.
  std::vector<std::string> fan = {"fan", "set", "speed"};
  for (int i = 0; i < 60; ++i) fan.push_back("1");
  p = parse(fan);
  EXPECT_EQ(p.rc, 1);
  EXPECT_EQ(p.out, "fan: too many values, at most 60 parameter bytes fit\n");
}

// An unknown word in verbose mode prints the format line and then the full numbered usage.
TEST(ParseCommand, UnknownWordInVerboseModeShowsFullUsage) {
  const Parsed p = parse({"bogus"}, false, nullptr, true);
  EXPECT_EQ(p.rc, 1);
  size_t lines = 0;
  for (char c : p.out) lines += c == '\n';
  EXPECT_EQ(lines, 56u);  // the format line and the 55 usage lines
  // rfind at position 0 only tests that the output starts with the format line and the short
  // usage.
  EXPECT_EQ(p.out.rfind("INVALID Command format\n" + kShortUsage, 0), 0u);
}

// Empty pieces are dropped: "a;;b" gives {"a", "b"} and "" gives nothing. std::min clamps npos to
// the end, so the last piece is kept as well.
std::vector<std::string> split_at(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t to = std::min(text.find(separator, from), text.size());
    if (to > from) parts.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

/// The command lines a form describes: one per choice of alternatives, placeholders filled in,
/// "N..." as `values` numbers.
std::vector<std::vector<std::string>> lines_of(const std::string& word, const std::string& form,
                                               int values) {
  std::vector<std::vector<std::string>> lines = {{word}};
  for (const std::string& slot : split_at(form, ' ')) {
    std::vector<std::vector<std::string>> longer;
    for (const auto& line : lines) {
      for (const std::string& choice : split_at(slot, '|')) {
        auto next = line;
        // "N..." becomes `values` copies of "1", so callers can raise the count until the line
        // fits the grammar.
        if (choice == "N...") {
          next.insert(next.end(), static_cast<size_t>(values), "1");
        } else {
          next.push_back(choice == "FILE"   ? "image.bin"
                         : choice == "N"    ? "1"
                         : choice == "TEXT" ? "x"
                                            : choice);
        }
        longer.push_back(next);
      }
    }
    lines = longer;
  }
  return lines;
}

// The completion offers what the grammar takes: every line its forms describe parses (for some
// count of values where a form takes several).
TEST(ParseCommand, CompletionFormsAreCommandLines) {
  // A word with an empty forms string yields no forms. It is tried as one empty form, which is the
  // bare word.
  for (const WordForms& w : command_word_forms()) {
    const std::vector<std::string> forms = split_at(w.forms, ';');
    for (const std::string& form : forms.empty() ? std::vector<std::string>{""} : forms) {
      for (size_t n = 0; n < lines_of(w.word, form, 1).size(); ++n) {
        Parsed best;
        // Counts from 1 to 40 are tried until one parses. Forms with a fixed number of values
        // succeed on the first pass.
        for (int values = 1; values <= 40 && best.rc != 0; ++values) {
          best = parse(lines_of(w.word, form, values)[n]);
        }
        const std::string line = joined(lines_of(w.word, form, 1)[n]);
        // configID always returns 1, so it passes when its output starts with the printed PID.
        if (std::string(w.word) == "configID") {
          EXPECT_EQ(best.out.rfind("PID(", 0), 0u) << line;  // print-only
        } else {
          EXPECT_EQ(best.rc, 0) << line << ": " << best.out;
        }
      }
    }
  }
}

// Every row of the grammar has a word and a form shown to the user: a numbered usage line, or the
// form its refusal shows. Only words that are steps of something else are shown nowhere.
TEST(CommandWords, EveryRowHasAWordAndAUsage) {
  // Only these words may have an empty usage and no numbered line.
  const std::vector<std::string> unlisted = {
      "continue",  // the update's continuation frame, sent by hand only to test a board
      "configID",  // prints back its words and touches no board
  };
  // Each row falls in one of three cases. A null usage needs a numbered line; kUnlisted needs no
  // line and a place on the list above; any other usage must not also be listed, and must begin
  // with its own word.
  for (const CommandWord& w : command_words()) {
    ASSERT_NE(w.word, nullptr);
    const std::string word = w.word;
    SCOPED_TRACE(word);
    EXPECT_FALSE(word.empty());
    const bool listed = std::any_of(usage_lines().begin(), usage_lines().end(),
                                    [&](const char* line) { return usage_word(line) == word; });
    if (w.usage == nullptr) {
      EXPECT_TRUE(listed) << "no usage line shows the word";
    } else if (*w.usage == '\0') {
      EXPECT_FALSE(listed);
      EXPECT_NE(std::find(unlisted.begin(), unlisted.end(), word), unlisted.end());
    } else {
      EXPECT_FALSE(listed) << "a listed word takes its usage from the usage lines";
      EXPECT_EQ(std::string(w.usage).rfind("kvx_cli.exe " + word + " ", 0), 0u) << w.usage;
    }
  }
}

// Every row of the grammar has an entry of its own in the manual page: a tagged paragraph whose
// tag begins with the word in bold.
TEST(CommandWords, EveryRowHasAManualEntry) {
  // KVX_SOURCE_DIR is expected to be defined by the build so the test can find the manual source.
  // A tag is the line that follows ".TP".
  std::ifstream in(std::string(KVX_SOURCE_DIR) + "/man/kvx_cli.1.in");
  ASSERT_TRUE(in.good());
  std::vector<std::string> tags;
  for (std::string line, last; std::getline(in, line); last = line) {
    if (last == ".TP") tags.push_back(line);
  }
  for (const CommandWord& w : command_words()) {
    const std::string word = w.word;
    const bool entry = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
      // Bold is written either inline as "\fB" or with the ".B" macro.
      for (const std::string_view bold : {"\\fB", ".B "}) {
        if (tag.rfind(std::string(bold) + word, 0) != 0) continue;
        const size_t after = bold.size() + word.size();
        // The word must end the tag or be followed by something other than a letter, digit or '_',
        // so "sn" does not match a tag for "snx".
        if (after == tag.size() ||
            !(std::isalnum(static_cast<unsigned char>(tag[after])) || tag[after] == '_')) {
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(entry) << word;
  }
}

// And the other way: every numbered usage line shows a word of the grammar or of the entry.
TEST(CommandWords, EveryUsageLineShowsAWord) {
  // Entry words count too, since some usage lines describe commands the entry handles rather than
  // the grammar.
  std::vector<std::string> words;
  for (const CommandWord& w : command_words()) words.emplace_back(w.word);
  for (const WordForms& w : entry_word_forms()) words.emplace_back(w.word);
  for (size_t i = 2; i < usage_lines().size(); ++i) {
    const std::string word(usage_word(usage_lines()[i]));
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << usage_lines()[i];
  }
  EXPECT_EQ(usage_word(usage_lines()[0]), "");
  EXPECT_EQ(usage_word(usage_lines()[1]), "");
}

// The rows a word declares are exactly the rows its forms run, and together the words run every
// row that has an operation.
TEST(CommandWords, FormsRunTheDeclaredRows) {
  // `all` gathers the rows of every word so far. It is used to catch a row claimed by two words,
  // and at the end it must equal the set of available rows.
  uint64_t all = 0;
  for (size_t i = 0; i < command_words().size(); ++i) {
    const CommandWord& w = command_words()[i];
    const WordForms& f = command_word_forms()[i];
    // The two tables are walked in parallel, so they must list the same words in the same order.
    ASSERT_STREQ(w.word, f.word);
    SCOPED_TRACE(w.word);
    uint64_t reached = 0;
    const std::vector<std::string> forms = split_at(f.forms, ';');
    for (const std::string& form : forms.empty() ? std::vector<std::string>{""} : forms) {
      for (size_t n = 0; n < lines_of(f.word, form, 1).size(); ++n) {
        Parsed p;
        std::vector<std::string> line;
        for (int values = 1; values <= 40 && p.rc != 0; ++values) {
          line = lines_of(f.word, form, values)[n];
          p = parse(line);
        }
        // Lines that never parse, session checks and "dflash list" run no row, so they add nothing
        // to `reached`.
        if (p.rc != 0 || p.action != CommandAction::kRunRow || p.file_use == FileUse::kListImage) {
          continue;
        }
        // Checked first, because a shift by kCommandCount or more would leave the 64-bit mask.
        ASSERT_LT(p.index, kCommandCount);
        EXPECT_NE(w.rows & (uint64_t{1} << p.index), 0u) << joined(line) << " runs " << p.index;
        reached |= uint64_t{1} << p.index;
      }
    }
    // The declared rows must equal those reached, with none missing and none extra.
    EXPECT_EQ(reached, w.rows);
    EXPECT_EQ(all & w.rows, 0u) << "a row is run by one word";
    all |= w.rows;
  }
  for (uint32_t row = 0; row < kCommandCount; ++row) {
    SCOPED_TRACE(row);
    // A row is run by some word exactly when operation_available reports it has an operation.
    EXPECT_EQ((all >> row) & 1, operation_available(row) ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kvx
