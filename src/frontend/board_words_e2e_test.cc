// The built kvx_cli driving a virtual board's controls, identity and host status records: every
// write followed by its read-back, each in a process of its own. Standard output is compared byte
// for byte; exit statuses are checked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::TempDir;
using testing::ToolResult;
using namespace cli_goldens;

// Builds the board's fan report: four fans, the speeds followed by a space before the line break,
// then the manual speed, the mode name and the low and high thresholds. For example, fan("3000
// 3010 3020 3030", 0, "AUTO", 20, 90) ends "FAN LOW speed:20\nFAN HIGH speed:90\n".
std::string fan(const std::string& speeds, int manual, const char* mode, int low, int high) {
  return "FAN status:\nsupported FANs:4\ninstalled FANs:4\nFANs SPEED\n" + speeds +
         " \nFAN Manual Control speed:" + std::to_string(manual) + "\nFAN mode:" + mode +
         "\nFAN LOW speed:" + std::to_string(low) + "\nFAN HIGH speed:" + std::to_string(high) +
         "\n";
}

// One invocation of the tool with its expected output and exit status. exit_code stays 0 for the
// commands the board accepts.
struct Step {
  std::string words;
  std::string out;  // after the banner
  int exit_code = 0;
};

// Each step is a process of its own on the same port, so what one step writes is what the next one
// reads back. EXPECT rather than ASSERT lets later steps run after a mismatch, and the words tag
// each failure with its step.
void run_steps(const std::string& port, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    const ToolResult r = cli(port, s.words);
    // Every run prints the banner first, so a step gives only what follows it.
    EXPECT_EQ(r.out, kBanner + s.out) << s.words;
    // Standard error must stay empty in every step, refused ones included.
    EXPECT_EQ(r.err, "") << s.words;
    EXPECT_EQ(r.exit_code, s.exit_code) << s.words;
  }
}

TEST(BoardWordsEndToEnd, Controls) {
  TempDir dir;
  // The speeds the board reports in AUTO mode. After "fan set mode 1" they read 2000 to 2030,
  // while the manual speed 40 and the thresholds 20 and 90 carry over.
  const std::string auto_speeds = "3000 3010 3020 3030";
  run_steps(
      "sim:" + dir.file("board") + ",fast",
      {
          {"led 0 on 1 off 2 on", ran(0, "LED CONTROL", "led status:\nON OFF ON \n")},
          {"beep get", ran(1, "BEEP CONTROL", "beep mute\n")},
          {"beep on", ran(1, "BEEP CONTROL", "")},
          {"beep get", ran(1, "BEEP CONTROL", "beep alarming\n")},
          {"fan set lhspeed 20 90", ran(2, "FAN CONTROL", fan(auto_speeds, 0, "AUTO", 20, 90))},
          {"fan set speed 40", ran(2, "FAN CONTROL", fan(auto_speeds, 40, "AUTO", 20, 90))},
          {"fan set mode 1",
           ran(2, "FAN CONTROL", fan("2000 2010 2020 2030", 40, "MANUAL", 20, 90))},
          {"fan get speed",
           ran(2, "FAN CONTROL", fan("2000 2010 2020 2030", 40, "MANUAL", 20, 90))},
          {"temp set 50 100 1 55 60",
           ran(3, "TEMP CONTROL",
               "temperature : 38\ntemperature threshold low : 50\n"
               "temperature threshold high : 100\nremote temperature : 41\n"
               "sensor selection 2nd sensor\n")},
          {"update_conf", ran(12, "UPDATE_CONFIG", "update configure OK\n")},
          {"test write Hello123", ran(23, "SIMPLE WRITE", "")},
          {"test read", ran(24, "SIMPLE READ ", "")},
          {"reset", ran(16, "RESET ", "Reset OK\n")},
      });

  // The test frame stays with the board: a later process reads it back.
  const std::string port = "sim:" + dir.file("board") + ",fast";
  // ASSERT, because the read-back below tells nothing if this write failed.
  ASSERT_EQ(cli(port, "test write Bye").exit_code, 0);
  const ToolResult r = cli(port, "test read verbose");
  EXPECT_EQ(r.exit_code, 0);
  // Only a substring is looked for, since the verbose output holds other lines as well. The frame
  // must carry what this process's write sent, not the Hello123 written in the steps above.
  EXPECT_NE(r.out.find("run_test_read get MCU data length 8 \n"
                       "00 30 00 00 42 79 65 00 00 00 00 00 \n"),
            std::string::npos)
      << r.out;
}

// The identity words write and read back through the port. The board's data flash image file is
// then listed directly, to show that those writes reached it.
TEST(BoardWordsEndToEnd, IdentityWrites_ReadBack_AndLandInTheDataFlashImage) {
  TempDir dir;
  const std::string port = "sim:" + dir.file("board") + ",fast";
  // The shared tail of the oem update and oem get outputs. The two differ only in the spacing of
  // their version line, ":01 " against ": 01 ".
  const std::string oem = "OEM platform :  LoongArch\nOEM data: \nLS3A5000" + zeros(8) + "\n";
  run_steps(port,
            {
                {"sn update KVX9999000042", ran(8, "UPDATE_SN", "[response] SN:KVX9999000042\n")},
                {"sn", ran(15, "GET SN", "SN:KVX9999000042\n")},
                {"pname update ZQ1",
                 ran(45, "UPDATE PNAME", "[response] Product Name:ZQ1" + zeros(13) + "\n")},
                {"pname get", ran(46, "GET PNAME", "Product Name:ZQ1" + zeros(13) + "\n")},
                {"alias update rack-7",
                 ran(31, "UPDATE ALIAS", "[response] Alias:rack-7" + zeros(4) + "\n")},
                {"deviceMSG", ran(30, "NET DEV MSG",
                                  "Product Name:ZQ1" + zeros(29) +
                                      "\nSN:KVX9999000042\nAlias:rack-7" + zeros(4) + "\n")},
                {"mac update 0x02 0x5a 0x11 0x01 0x02 0x03",
                 ran(5, "UPDATE MAC", "MAC address 2:5a:11:1:2:3\n")},
                {"mac", ran(4, "GET MAC", "MAC address 2:5a:11:1:2:3\n")},
                {"oem update 0x00 0x01 LS3A5000",
                 ran(41, "UPDATE OEM DATA", "OEM version  :01 \n" + oem)},
                {"oem get 0", ran(40, "GET OEM DATA", "OEM version  : 01 \n" + oem)},
                {"update_boot_flag 0", ran(7, "UPDATE_BOOT_FLAG", "status OK\n")},
                {"fw", ran(6, "GET_FW_INFO", "FW length:10804\nBOOT FLAG:0x0\n")},
            });

  // The listing reads the board's image file from the state directory, not through the port, so it
  // sees only what the board stored.
  const ToolResult listed =
      cli_args(port, {"dflash", "list", dir.file("board") + "/board0/dataflash.bin"});
  // The listing is printed even though the exit status is 1, so the lines below carry the check.
  EXPECT_EQ(listed.exit_code, 1) << "a print-only word";
  // Each line may appear anywhere in the listing. The SN and product name are the ones written
  // above, and the boot flag line is how the listing shows the state after "update_boot_flag 0".
  for (const std::string& line :
       {std::string("             SN:\t\t KVX9999000042 \n"),
        "   Product Name:\t\t ZQ1" + zeros(13) + " \n", std::string("   OEM platform:\t\t 1\n"),
        std::string("       OEM info:\t\t LS3A5000\n"),
        std::string("ld rom boot       : \tkeep LDROM running\n")}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
  }
}

// Each write_* word is followed by its get. The last three steps are refused: each still prints
// its command frame with status:ERROR and exits 2.
TEST(BoardWordsEndToEnd, HostStatusRecords_ReadBack_AndRefusals) {
  TempDir dir;
  // The eight LBA bytes used for every 64-bit size and for the SAS address. Each get prints them
  // as the single number 0x12345678abcdef00, in the order they were written.
  const std::string lba = " 12 34 56 78 ab cd ef 00";
  run_steps(
      "sim:" + dir.file("board") + ",fast",
      {
          // Adapter and channel past the board's range are taken as 1 and 39.
          {"write_disk_status 5 77 OK", ran(10, "WRITE_DISK_STATUS", "status OK\n")},
          {"disk get status 1 0x27",
           ran(51, "GET DISK STATUS", "ADAPTER    : 01\nCHANNEL    : 39\nDISK STATUS: OK\n")},
          {"clr_disk_status", ran(9, "CLEAR_DISK_STATUS", "status OK\n")},
          {"disk get status 1 0x27",
           ran(51, "GET DISK STATUS", "ADAPTER    : 01\nCHANNEL    : 39\nDISK STATUS: N/A\n")},
          {"write_disk_model 0 5 0x53 0x54 0x34", ran(34, "WRITE DISK MODEL", "status OK\n")},
          {"disk get model 0 5",
           ran(52, "GET DISK MODEL",
               "CntrID    : 00\nPortID    : 05\nMODEL     : ST4" + zeros(37) + "\n")},
          {"write_disk_sn 0 5 0x5a 0x43 0x31", ran(35, "WRITE DISK SN", "status OK\n")},
          {"disk get sn 0 5",
           ran(53, "GET DISK SN",
               "CntrID    : 00\nPortID    : 05\nDISK SN   : ZC1" + zeros(17) + "\n")},
          {"write_disk_info 0 3 1 0x24" + lba + lba + " 0x46 0x57 0x30 0x31 0x41 0x42 0x43 0x44" +
               lba + " 8 4 37 70",
           ran(36, "WRITE DISK INFO", "status OK\n")},
          {"disk get info 0 3",
           ran(54, "GET DISK INFO",
               "CntrID                    : 0\nPortID                    : 3\n"
               "LogicPortID               : 1\nDisk type                 : SAS\t12Gb/s\n"
               "LBA SIZE                  : 0x12345678abcdef00\n"
               "AVAILABLE LBA SIZE        : 0x12345678abcdef00\n"
               "FW VER                    : FW01ABCD\n"
               "SAS ADDESS                : 0x12345678abcdef00\n"
               "SECTOR SIZE               : 4096 B\nDISK LANES                : 04 LANES\n"
               "DISK TEMPERATURE          : 55 DEGREES\n"
               "DISK TEMPERATURE THRESHOLD: 112 DEGREES\n")},
          {"raid get index", ran(47, "GET RAID INDEX", "Raid id list :\n")},
          {"write_raid_info 12 34 56 78 41 41 41 41 30 31 32 33 30 31 32 33 30 31 32 33" + lba +
               " 0 1 0 3 7 4 8 1",
           ran(37, "WRITE RAID INFO", "status OK\n")},
          {"raid get info 12345678",
           ran(48, "GET RAID INFO",
               "RAID ID    : 0x12345678\nRAID NAME  : AAAA012301230123\n"
               "LBA SIZE   : 0x12345678abcdef00\nDISK INVOLVED: 00 01 16 \n"
               "RAID MODE  : JBOD\nBLOCK SIZE : 256 KB\nSECTOR SIZE: 4096 \nCACHEPOLICY: 1 \n")},
          {"raid get index",
           ran(47, "GET RAID INDEX", "Raid id list :index[0] raid ID 0x12345678\n")},
          {"write_raid_status 12 34 56 78 0 0 0 3 0 0 0 2 4",
           ran(32, "WRITE RAID STATUS", "status OK\n")},
          {"raid get status 12345678",
           ran(49, "GET RAID STATUS",
               "RAID ID    : 0x12345678\nDISK INVOLVED: 00 01 \nRAID MEM DATA CORRUPT:\n01 \n"
               "RAID STATUS: Rebuilding")},
          {"write_pcie_info 1 4 16", ran(33, "WRITE PCIE INFO", "status OK\n")},
          {"pcie get info 1", ran(50, "GET PCIE INFO  ",
                                  "CntrID    : 01\nPCIe type : PCIe Gen4     16Gb/s\n"
                                  "Lanes     : 16\n")},
          // The board refuses slots it does not have and arrays it does not know: exit 2.
          {"disk get status 2 0", ran(51, "GET DISK STATUS", "status:ERROR\n"), 2},
          {"raid get info 99", ran(48, "GET RAID INFO", "status:ERROR\n"), 2},
          {"write_pcie_info 3 1 1", ran(33, "WRITE PCIE INFO", "status:ERROR\n"), 2},
      });
}

}  // namespace
}  // namespace kvx
