/*
 * Expected kvx_cli output for each identity command of board 0 on a fresh virtual board, keyed by
 * the command words. Each expected text starts with the channel-open line, then the command's
 * header with its command number, its fields, and a completion line. The vector is built once, on
 * the first call, and held in a function-local static, so every caller gets the same vector by
 * reference. Some outputs carry runs of NUL bytes, which is why out is a std::string and not a C
 * string.
 */
#pragma once

// What kvx_cli prints for the identity commands of board 0 of a fresh virtual board, whichever
// port reaches it and on whichever system: the end-to-end tests compare these byte for byte.

#include <string>
#include <vector>

namespace kvx::testing {

// One command's expectation: words holds all its command words in one string (e.g. "mac get"), and
// out holds everything printed after the banner.
struct IdentityGolden {
  const char* words;
  std::string out;  // after the banner
};

inline const std::vector<IdentityGolden>& identity_goldens() {
  // Every expected text begins with this line, which is printed when the board's channel opens for
  // the command.
  static const std::string kOpen = "builtin-I2C open 0\n";
  // Builds runs of NUL bytes that the printout emits after short text fields. For example,
  // "KVX-SIM512" (10 bytes) is followed by 6 NULs under GET PNAME, but by 22 under NET DEV MSG.
  static const auto zeros = [](size_t n) { return std::string(n, '\0'); };
  // A function-local static is initialised once, even with concurrent first calls, and the
  // returned reference stays valid for the rest of the program.
  static const std::vector<IdentityGolden> goldens = {
      {"deviceID", kOpen + "=====current required cmd(20) DEVICEID=====\n"
                           "DEVICE ID:5121f3d\nPCB version(H):1\nPCB version(L):2\nRevision:a\n"
                           "=== DEVICEID operation completed ===\n"},
      {"fw ver", kOpen + "=====current required cmd(17) FW_VERSION=====\n"
                         "Firmware version:01.45\n=== FW_VERSION operation completed ===\n"},
      {"fw", kOpen + "=====current required cmd(6) GET_FW_INFO=====\n"
                     "FW length:10804\nBOOT FLAG:0x1\n=== GET_FW_INFO operation completed ===\n"},
      {"sn", kOpen + "=====current required cmd(15) GET SN=====\nSN:KVX0000000001\n"
                     "=== GET SN operation completed ===\n"},
      {"mac get", kOpen + "=====current required cmd(4) GET MAC=====\n"
                          "MAC address 2:5a:11:0:0:1\n=== GET MAC operation completed ===\n"},
      {"ipaddr get", kOpen + "=====current required cmd(25) GET IPADDR =====\n"
                             "IPADDR:192.168.1.100\n=== GET IPADDR  operation completed ===\n"},
      {"message get", kOpen + "=====current required cmd(26) GET MESSAGE =====\nmessage:\n"
                              "6b 76 78 20 76 69 72 74 75 61 6c 20 62 6f 61 72 \n"
                              "64 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n\n"
                              "=== GET MESSAGE  operation completed ===\n"},
      {"capability",
       kOpen + "=====current required cmd(21) CAPABILITY=====\n"
               "support FAN control\nsupport firmware upgrade\nsupport hardware information\n"
               "support OEM\nsupport Port Info\n support RAID 0\nsupport RAID 1\n"
               "support RAID 10\nsupport RAID 5\nsupport JBOD\n"
               "=== CAPABILITY operation completed ===\n"},
      {"oem get", kOpen + "=====current required cmd(40) GET OEM DATA=====\n"
                          "OEM version  : 01 \nOEM platform :  X86\nOEM data: \n"
                          "KVX-OEM-DATA-001\n=== GET OEM DATA operation completed ===\n"},
      {"port_info get",
       kOpen + "=====current required cmd(42) GET PORT INFO=====\n"
               "NVMe-SAS coexist  NVMe(02)  SAS/SATA(04)\n"
               " --------------- port[0] --------------\n SAS :  12Gb/s\t 1st chip\t port 00\n"
               " --------------- port[1] --------------\n SAS :  12Gb/s\t 1st chip\t port 01\n"
               " --------------- port[2] --------------\n SAS :  12Gb/s\t 1st chip\t port 02\n"
               " --------------- port[3] --------------\n SAS :  12Gb/s\t 1st chip\t port 03\n"
               " --------------- port[4] --------------\n SATA:  6Gb/s\t 1st chip\t port 04\n"
               " --------------- port[8] --------------\n NVMe:  16Gb/s\t L1 Switch\t port 00\n"
               " --------------- port[9] --------------\n NVMe:  16Gb/s\t L1 Switch\t port 01\n"
               "\n=== GET PORT INFO operation completed ===\n"},
      {"pname get", kOpen +
                        "=====current required cmd(46) GET PNAME=====\n"
                        "Product Name:KVX-SIM512" +
                        zeros(6) + "\n=== GET PNAME operation completed ===\n"},
      {"deviceMSG", kOpen +
                        "=====current required cmd(30) NET DEV MSG=====\n"
                        "Product Name:KVX-SIM512" +
                        zeros(22) + "\nSN:KVX0000000001\nAlias:board0" + zeros(4) +
                        "\n=== NET DEV MSG operation completed ===\n"},
  };
  return goldens;
}

}  // namespace kvx::testing
