/*
 * Tests of the board tool, run in process through `run`, which puts the program name first and
 * captures what the tool writes. Each test makes a board set in a temporary directory with "init",
 * then checks "show", "set" and the refusals against exact text or exit codes. One test also opens
 * a VirtualDriver on the same directory to see that an edit made by a separate run reaches a
 * driver that is already running. Refusals also checks that failed commands change no board file.
 */
#include "sim/sim_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

// The tool's exit status and everything it wrote to its output and error streams.
struct ToolRun {
  int rc;
  std::string out;
  std::string err;
};

// The arguments are taken by value because argv points into these strings' own buffers: they must
// stay unchanged until sim_tool_main returns. The name goes in first, so that argv[0] is the
// program name as a shell would pass it.
ToolRun run(std::vector<std::string> args) {
  args.insert(args.begin(), "kvx_sim");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  kvx::testing::ConsoleCapture console;
  int rc = sim_tool_main(console, static_cast<int>(argv.size()), argv.data());
  return {rc, console.take_out(), console.take_err()};
}

// The exact text "show" prints for board 1 of a fresh two-board set, after the set's header line.
// Board 1's serial and MAC end in 2, while board 0's serial ends in 1 (see the driver test below).
constexpr const char* kFreshBoard1 =
    "# board 1, chip m054\n"
    "# board1/board.txt\n"
    "mode=application\n"
    "device_id=0x05121f3d\n"
    "pcb_hi=0x01\n"
    "pcb_lo=0x02\n"
    "revision=0x0a\n"
    "fw=1.450000   # version 01.45\n"
    "fw_format=0   # short\n"
    "fw_length=10804\n"
    "boot_flag=1\n"
    "mac=02:5a:11:00:00:02\n"
    "ip=192.168.1.101\n"
    "message=kvx virtual board\n"
    "alias=board1\n"
    "net_user=kv0\n"
    "net_key=583104\n"
    "# board1/dataflash.bin (4096 bytes)\n"
    "sn=KVX0000000002\n"
    "pname=KVX-SIM512\n"
    "oem_ver=1\n"
    "oem_platform=0x08   # X86\n"
    "oem_data=KVX-OEM-DATA-001\n"
    "capability=0x37   # FanCtl FWUpdating HWInfo OEM PORT_INFO\n"
    "raid_mask=0x008f   # RAID0 RAID1 RAID10 RAID5 JBOD\n"
    "port_config=0x0b13   # mode 2, NVMe 2 ports, SAS/SATA 4 ports\n"
    "port0=0x8420   # SAS speed 4 chip 1 port 0\n"
    "port1=0x8421   # SAS speed 4 chip 1 port 1\n"
    "port2=0x8422   # SAS speed 4 chip 1 port 2\n"
    "port3=0x8423   # SAS speed 4 chip 1 port 3\n"
    "port4=0x4324   # SATA speed 3 chip 1 port 4\n"
    "port5=0x0000   # empty\n"
    "port6=0x0000   # empty\n"
    "port7=0x0000   # empty\n"
    "port8=0xc420   # NVMe speed 4 switch 1 port 0\n"
    "port9=0xc421   # NVMe speed 4 switch 1 port 1\n"
    "port10=0x0000   # empty\n"
    "port11=0x0000   # empty\n"
    "port12=0x0000   # empty\n"
    "port13=0x0000   # empty\n"
    "port14=0x0000   # empty\n"
    "port15=0x0000   # empty\n"
    "# did=0x0512 vid=0x1f3d pcb=1.2 rev=0x0a fans=4 default_fans=4 update_time=0\n"
    "# firmware information: vendor_tag=0x1f3d ld_rom_boot=1 info_ver=1 version=1.4.5 "
    "length=10804 check_sum=0x00005a3c\n";

// No --chip is given to init, so m054 is the chip expected here. "show" repeats the init summary
// as a '#' line before the board text.
TEST(SimTool, Show_FreshBoard) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/b";
  ToolRun init = run({"init", dir, "--boards", "2"});
  EXPECT_EQ(init.rc, 0);
  EXPECT_EQ(init.out, dir + ": 2 m054 boards\n");
  ToolRun show = run({"show", dir, "1"});
  EXPECT_EQ(show.rc, 0) << show.err;
  EXPECT_EQ(show.out, "# " + dir + ": 2 m054 boards\n" + kFreshBoard1);
  EXPECT_EQ(show.err, "");
}

TEST(SimTool, Set_ChangesTheStore_AndShowReflectsIt) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/b";
  ASSERT_EQ(run({"init", dir, "--chip", "m487"}).rc, 0);
  // The C++ literals "sn=ABC\\x01" and "pname=P\\\\Q" give the tool a literal backslash sequence.
  // The expected lines show the same sequence printed back, so escapes pass through set and show
  // unchanged.
  ToolRun set = run({"set", dir, "0", "sn=ABC\\x01", "pname=P\\\\Q", "alias=rack 1", "mode=loader",
                     "fw=2.4601", "device_id=0x00011F3D", "mac=02:5a:11:0a:0b:0c", "port3=0xC001",
                     "boot_flag=0"});
  ASSERT_EQ(set.rc, 0) << set.err;
  ToolRun show = run({"show", dir});
  ASSERT_EQ(show.rc, 0);
  // Only substrings are checked, as the full m487 text is not spelled out. Values come back
  // normalized: fw 2.4601 prints as 2.460100 (version 02.46), and uppercase hex prints in
  // lowercase. The m487 dataflash is 12288 bytes, against 4096 for m054.
  for (const char* line :
       {"# board 0, chip m487\n", "sn=ABC\\x01\n", "pname=P\\\\Q\n", "alias=rack 1\n",
        "mode=loader\n", "fw=2.460100   # version 02.46\n", "device_id=0x00011f3d\n",
        "mac=02:5a:11:0a:0b:0c\n", "port3=0xc001   # NVMe speed 0 switch 0 port 1\n",
        "dataflash.bin (12288 bytes)\n", "ld_rom_boot=0 info_ver=1 version=2.4.6 "}) {
    EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;
  }
}

// A tool that keeps the board in memory sees an edit made since its last exchange at its next.
TEST(SimTool, Set_IsSeenByTheNextExchangeOfAToolAlreadyRunning) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/b";
  ASSERT_EQ(run({"init", dir}).rc, 0);
  DriverOptions options;
  options.dir = dir;
  VirtualDriver driver(options);
  // One GetSn exchange with board 0. The 13 bytes taken from the payload match the longest serial
  // "set" accepts (see Refusals).
  const auto sn = [&] {
    testing::Exchange e = testing::exchange(driver, 0, testing::command(cmd::kGetSn));
    return std::string(e.response.begin() + kRspPayload, e.response.begin() + kRspPayload + 13);
  };
  ASSERT_EQ(sn(), "KVX0000000001");
  // Two edits in a row: the second must also be seen, although the driver already read the board
  // again after the first.
  for (const char* edited : {"EDITED-SN-001", "EDITED-SN-002"}) {
    ASSERT_EQ(run({"set", dir, "0", std::string("sn=") + edited}).rc, 0);
    EXPECT_EQ(sn(), edited);
  }
}

// Exit status 2 marks a malformed command line; 1 marks a well-formed request that the values or
// the stored set refuse.
TEST(SimTool, Refusals) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/b";
  ASSERT_EQ(run({"init", dir}).rc, 0);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err_first_line;
  };
  const Case cases[] = {
      {{}, 2, "kvx_sim: no command"},
      {{"frobnicate"}, 2, "kvx_sim: unknown command 'frobnicate'"},
      {{"set", dir, "0", "colour=red"}, 1, "kvx_sim: unknown key 'colour'"},
      {{"set", dir, "0", "sn=12345678901234"}, 1, "kvx_sim: sn: longer than 13 bytes"},
      {{"set", dir, "0", "mac=1:2:3"},
       1,
       "kvx_sim: mac: expected six hexadecimal octets like 02:5a:11:00:00:01"},
      {{"set", dir, "0", "fw=1.4x"},
       1,
       "kvx_sim: fw: expected MAJOR.DIGITS (e.g. 1.45) or MAJOR.D1.D2.D3.D4.D5.D6"},
      {{"set", dir, "0", "boot_flag=256"},
       1,
       "kvx_sim: boot_flag: expected a number from 0 to 255"},
      {{"set", dir, "0", "sn"}, 2, "kvx_sim: expected key=value, got 'sn'"},
      {{"set", dir, "1", "sn=X"}, 1, "kvx_sim: " + dir + ": no board 1 (1 board)"},
      {{"set", dir, "x", "sn=X"}, 2, "kvx_sim: bad board number x"},
      {{"show", dir, "5"}, 1, "kvx_sim: " + dir + ": no board 5 (1 board)"},
      {{"show", tmp.path() + "/none"},
       1,
       "kvx_sim: " + tmp.path() + "/none: no board set here (kvx_sim init makes one)"},
      {{"init", dir, "--chip", "m487"}, 1, "kvx_sim: " + dir + ": holds m054 boards, not m487"},
      {{"init", dir, "--boards", "32"}, 1, "kvx_sim: " + dir + ": holds 1 board, not 32"},
      // A socket that cannot be made: a server that did start would fail at once, not serve.
      {{"serve", dir, "--unix", tmp.path() + "/none/sock", "--boards", "2"},
       1,
       "kvx_sim: " + dir + ": holds 1 board, not 2"},
      {{"init", dir, "--boards", "33"}, 2, "kvx_sim: --boards must be 1 to 32"},
      {{"init", dir, "--boards"}, 2, "kvx_sim: --boards needs a value"},
      {{"init", dir, "--legacy"}, 2, "kvx_sim: unknown option '--legacy'"},
      {{"serve", dir}, 2, "kvx_sim: serve needs exactly one of --unix PATH and --tcp PORT"},
      {{"serve", dir, "--unix", "a", "--tcp", "1"},
       2,
       "kvx_sim: serve needs exactly one of --unix PATH and --tcp PORT"},
      {{"serve", dir, "--tcp", "70000"}, 2, "kvx_sim: --tcp must be a port number from 0 to 65535"},
      {{"serve", dir, "--legacy", "--legacy"}, 2, "kvx_sim: repeated option --legacy"},
      {{"serve", dir, "--unix", "s", "--idle-timeout", "0"},
       2,
       "kvx_sim: --idle-timeout must be 1 to 86400 seconds"},
      {{"serve", dir, "--unix", "s", "--idle-timeout"}, 2, "kvx_sim: --idle-timeout needs a value"},
      {{"serve", dir, "--unix", "s", "--request-timeout", "3601"},
       2,
       "kvx_sim: --request-timeout must be 1 to 3600 seconds"},
      {{"help", "me"}, 2, "kvx_sim: help takes no arguments"},
  };
  // A snapshot of board 0's file, taken before any refused command runs. It is compared after a
  // set that mixes a good and a bad assignment.
  const std::string before = kvx::testing::read_file(dir + "/board0/board.txt");
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.err_first_line;
    // Only the first line of the error is compared, since more lines may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err_first_line);
    // A refused command writes nothing to standard output.
    EXPECT_EQ(r.out, "");
  }
  // A set with one bad assignment writes nothing.
  EXPECT_EQ(run({"set", dir, "0", "alias=new", "sn=12345678901234"}).rc, 1);
  EXPECT_EQ(kvx::testing::read_file(dir + "/board0/board.txt"), before);
  // "--boards 32" and "--boards 2" were refused above, so no second board's directory may exist.
  EXPECT_FALSE(kvx::testing::file_exists(dir + "/board1"));  // no board was added
}

// Only fragments of the help are checked: the serve synopsis, the default timeouts (60 and 5
// seconds) and the fault-plan grammar.
TEST(SimTool, Help_DescribesTheFaultPlan) {
  ToolRun help = run({"help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("kvx_sim serve DIR (--unix PATH | --tcp PORT)"), std::string::npos);
  EXPECT_NE(help.out.find("[--max-clients N] [--idle-timeout S]"), std::string::npos);
  EXPECT_NE(help.out.find("for --idle-timeout seconds (60)"), std::string::npos);
  EXPECT_NE(help.out.find("--request-timeout seconds (5)"), std::string::npos);
  EXPECT_NE(help.out.find("[board=N] [group=0xGG] [code=0xCC] [nth=K] ACTION"), std::string::npos);
  EXPECT_NE(help.out.find("short-read=N"), std::string::npos);
}

}  // namespace
}  // namespace kvx::sim
