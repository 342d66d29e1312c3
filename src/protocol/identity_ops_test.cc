/*
 * Checks the identity queries against a scripted board. Each case queues one command exchange with
 * expect_command, giving the group, code, status, answer bytes and request payload. It then runs
 * the query and compares the return value, the exact console text and the board's reported-status
 * flag. Board, console and port are shared by every case, so each case clears the flag first. It
 * also checks that the port used up its exchange before the next one is queued.
 */
#include "protocol/identity_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "protocol/test_fixture.h"
#include "support/bytes.h"

namespace kvx {
namespace {

using Identity = ProtocolTest;
using Op = std::function<int32_t()>;
using testing::Bytes;
using testing::bytes;
using testing::cat;

// Character fields with zero bytes in them, as a short name leaves them.
const std::string kSn("SN12\0\0\0\0\0\0\0\0X", 13);
// Both strings end in a non-zero byte after their zeros, so an expected text that holds that byte
// shows the printout did not stop at the first zero.
const std::string kPname("Falcet\0\0\0\0\0\0\0\0\0Z", 16);

// One scripted exchange and what must follow it. code and group are the command the request must
// carry, and status and answer are what the board returns. payload is the parameter bytes the
// request must hold, and text and result are the exact printout and return value. group is 0x00
// for every query except device_msg, which uses 0x10.
struct Case {
  const char* what;
  Op op;
  uint8_t code;
  uint32_t status;
  Bytes answer;
  std::string text;
  int32_t result;
  Bytes payload = {};
  uint8_t group = 0x00;
};

TEST_F(Identity, Printouts) {
  // The hex dump of bytes 0..31: sixteen two-digit lowercase bytes per row, each followed by a
  // space, and each row ending in a newline.
  const std::string message_dump =
      "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
      "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n";
  Bytes message(32);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  // Sixteen bytes with zeros in the middle and a '!' last, the full width of the OEM data field.
  const Bytes oem_data = bytes(std::string("OEM\0data\0\0\0\0\0\0\0!", 16));

  // Worked values: device id bytes 05 12 1F 3D print as the single word 5121f3d, then 1, a and 3.
  // Capability reads its flags from the first byte and its RAID mask from the third and fourth, so
  // 0xFF in the second byte prints nothing. fw info skips four bytes and prints FF FF FF FE as the
  // signed length -2. The last fw byte selects the format. Device id, capability and device msg
  // return -1 on a bad status; the other queries print the status and return 0.
  const Case cases[] = {
      {"device id",
       [this] { return get_deviceID(board, kDeviceId, nullptr, 0); },
       0xB1,
       0,
       {0x05, 0x12, 0x1F, 0x3D, 0x01, 0x0A, 0x03},
       "DEVICE ID:5121f3d\nPCB version(H):1\nPCB version(L):a\nRevision:3\n",
       0},
      {"device id not supported",
       [this] { return get_deviceID(board, kDeviceId, nullptr, 0); },
       0xB1,
       1,
       {},
       "NOT SUPPORT:\n",
       -1},
      {"device id error",
       [this] { return get_deviceID(board, kDeviceId, nullptr, 0); },
       0xB1,
       2,
       {},
       "ERROR:\n",
       -1},
      {"capability all zero",
       [this] { return get_capability(board, kCapability, nullptr, 0); },
       0x10,
       0,
       {0x00, 0xFF, 0x00, 0x00},
       "",
       0},
      {"capability all",
       [this] { return get_capability(board, kCapability, nullptr, 0); },
       0x10,
       0,
       {0xFF, 0x00, 0xFF, 0xFF},
       "support FAN control\nsupport firmware upgrade\nsupport hardware information\n"
       "support fw interrupt to driver\nsupport OEM\nsupport Port Info\nsupport G5 enable\n"
       " support RAID 0\nsupport RAID 1\nsupport RAID 10\nsupport RAID 5\nsupport RAID 50\n"
       "support RAID 6\nsupport RAID 60\nsupport JBOD\n",
       0},
      {"capability some",
       [this] { return get_capability(board, kCapability, nullptr, 0); },
       0x10,
       0,
       {0x12, 0x00, 0x00, 0x09},
       "support firmware upgrade\nsupport OEM\n support RAID 0\nsupport RAID 5\n",
       0},
      {"capability error",
       [this] { return get_capability(board, kCapability, nullptr, 0); },
       0x10,
       7,
       {},
       "ERROR:\n",
       -1},
      {"fw short",
       [this] { return firmware_version(board, kFwVersion, nullptr, 0); },
       0xA6,
       0,
       {1, 4, 5, 0, 0, 0, 0, 0},
       "Firmware version:01.45\n",
       0},
      {"fw long",
       [this] { return firmware_version(board, kFwVersion, nullptr, 0); },
       0xA6,
       0,
       {12, 4, 5, 6, 7, 8, 9, 1},
       "Firmware version:12.45.67.89\n",
       0},
      {"fw unknown format",
       [this] { return firmware_version(board, kFwVersion, nullptr, 0); },
       0xA6,
       0,
       {1, 4, 6, 0, 0, 0, 0, 7},
       "Firmware version:01.UNKnown type, only print out firmware version>>>\n"
       "Firmware version:01.46\n",
       0},
      {"fw not supported",
       [this] { return firmware_version(board, kFwVersion, nullptr, 0); },
       0xA6,
       1,
       {},
       "NOT SUPPORTED:\n",
       0},
      {"fw info",
       [this] { return get_fw_info(board, kGetFwInfo, nullptr, 0); },
       0xE5,
       0,
       {9, 9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFE, 0x5A},
       "FW length:-2\nBOOT FLAG:0x5a\n",
       0},
      {"fw info status",
       [this] { return get_fw_info(board, kGetFwInfo, nullptr, 0); },
       0xE5,
       3,
       {},
       "invalid status\n",
       0},
      {"sn raw zeros", [this] { return get_sn(board, kGetSn, nullptr, 0); }, 0xE3, 0, bytes(kSn),
       "SN:" + kSn + "\n", 0},
      {"sn not supported",
       [this] { return get_sn(board, kGetSn, nullptr, 0); },
       0xE3,
       1,
       {},
       "get SN NOT Supported:\n",
       0},
      {"mac",
       [this] { return get_mac_address(board, kGetMac, nullptr, 0); },
       0xE7,
       0,
       {0x02, 0x5A, 0x11, 0x00, 0xAB, 0x0C},
       "MAC address 2:5a:11:0:ab:c\n",
       0},
      {"mac status",
       [this] { return get_mac_address(board, kGetMac, nullptr, 0); },
       0xE7,
       1,
       {},
       "invalid status:\n",
       0},
      {"ipaddr",
       [this] { return ipaddr_get(board, kGetIpaddr, nullptr, 0); },
       0xE8,
       0,
       {192, 168, 0, 10},
       "IPADDR:192.168.0.10\n",
       0},
      {"ipaddr status",
       [this] { return ipaddr_get(board, kGetIpaddr, nullptr, 0); },
       0xE8,
       1,
       {},
       "NOT Supported command:\n",
       0},
      {"message", [this] { return message_get(board, kGetMessage, nullptr, 0); }, 0xE1, 0, message,
       "message:\n" + message_dump + "\n", 0},
      {"message status",
       [this] { return message_get(board, kGetMessage, nullptr, 0); },
       0xE1,
       2,
       {},
       "NOT Supported command:\n",
       0},
      {"product name", [this] { return get_product_name(board, kGetPname, nullptr, 0); }, 0xED, 0,
       bytes(kPname), "Product Name:" + kPname + "\n", 0},
      {"product name status",
       [this] { return get_product_name(board, kGetPname, nullptr, 0); },
       0xED,
       1,
       {},
       "NOT Supported command:\n",
       0},
      {"device msg",
       [this] { return device_msg(board, kNetDevMsg, nullptr, 0); },
       0x03,
       0,
       cat({bytes(std::string("alias\0\0\0\0A", 10)), bytes(kSn), bytes(kPname), Bytes(16, 0)}),
       "Product Name:" + kPname + std::string(16, '\0') + "\nSN:" + kSn +
           "\nAlias:" + std::string("alias\0\0\0\0A", 10) + "\n",
       0,
       {},
       0x10},
      {"device msg status",
       [this] { return device_msg(board, kNetDevMsg, nullptr, 0); },
       0x03,
       1,
       {},
       "network device msg failed \n",
       -1,
       {},
       0x10},
      {"oem with offset",
       [this] {
         // One parameter byte, the offset; the case's payload {0x05} makes the scripted port
         // require it in the request. Version 3 prints as 03, and platform code 3 prints no name.
         const uint8_t offset = 0x05;
         return get_oem(board, kGetOemData, &offset, 1);
       },
       0xEA,
       0,
       cat({{0x03, 0x03}, oem_data}),
       "OEM version  : 03 \nOEM platform : \nOEM data: \n" +
           std::string(oem_data.begin(), oem_data.end()) + "\n",
       0,
       {0x05}},
      {"oem status",
       [this] { return get_oem(board, kGetOemData, nullptr, 0); },
       0xEA,
       1,
       {},
       "NOT support get_oem\n",
       0},
      {"port info none",
       [this] { return get_port_info(board, kGetPortInfo, nullptr, 0); },
       0xEB,
       0,
       {},
       "UnKnow how NVMe/SAS exist\n\n",
       0},
      {"port info mode 1",
       [this] { return get_port_info(board, kGetPortInfo, nullptr, 0); },
       0xEB,
       0,
       {0x04, 0x00},
       "NVMe-SAS NOT coexist\n\n",
       0},
      {"port info entries",
       [this] { return get_port_info(board, kGetPortInfo, nullptr, 0); },
       0xEB,
       0,
       {0x0B, 0x37,                                // coexist, NVMe x4, SAS/SATA x8
        0xC4, 0x22,                                // NVMe 16Gb/s L1 port 2
        0x00, 0x00,                                // empty: skipped
        0x83, 0x51,                                // SAS 6Gb/s 2nd chip port 17
        0x49, 0x60,                                // SATA unknown speed and chip, port 0
        0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 4..9
        0,    0,    0, 0, 0, 0, 0, 0, 0, 0,        // 10..14
        0x02, 0x00},                               // type 0 with a speed
       "NVMe-SAS coexist  NVMe(04)  SAS/SATA(08)\n"
       " --------------- port[0] --------------\n"
       " NVMe:  16Gb/s\t L1 Switch\t port 02\n"
       " --------------- port[2] --------------\n"
       " SAS :  6Gb/s\t 2nd chip\t port 17\n"
       " --------------- port[3] --------------\n"
       " SATA:  UNK\t UNK chip\t port 00\n"
       " --------------- port[15] --------------\n"
       " UNKnow disk type\n "
       "\n",
       0},
      {"port info status",
       [this] { return get_port_info(board, kGetPortInfo, nullptr, 0); },
       0xEB,
       1,
       {},
       "NOT support get_port_info\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears a reported-status flag that the previous case may have set.
    board.outcome = {};
    expect_command(c.group, c.code, c.status, c.answer, c.payload);
    EXPECT_EQ(c.op(), c.result);
    EXPECT_EQ(console.take_out(), c.text);
    // The flag must be set exactly when the board gave a non-zero status and the query still
    // returned 0. A query that returns -1, or one that got a zero status, must leave it clear.
    EXPECT_EQ(board.outcome.nonzero_status_reported, c.status != 0 && c.result == 0);
    // Fails when the queued exchange was not consumed, so a query that skipped its command cannot
    // pass on the next case's script.
    port.verify_done();
  }
}

// Code 0 and the single-bit codes 1, 2, 4, 8 and 16 have names, each printed with a leading space;
// 3, 32 and 255 print nothing after the label.
TEST_F(Identity, OemPlatformCodes) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, " UnKnown"}, {1, " LoongArch"},  {2, " ShenWei"}, {3, ""},   {4, " ARM"},
      {8, " X86"},     {16, " LoongMIPS"}, {32, ""},        {255, ""},
  };
  for (const auto& [code, text] : cases) {
    // A two-byte answer, version 1 and the platform code, with no data bytes.
    expect_command(0x00, 0xEA, 0, {0x01, code});
    EXPECT_EQ(get_oem(board, kGetOemData, nullptr, 0), 0);
    // With no data in the answer, the data field still prints sixteen zero bytes, its full width.
    EXPECT_EQ(console.take_out(), std::string("OEM version  : 01 \nOEM platform : ") + text +
                                      "\nOEM data: \n" + std::string(16, '\0') + "\n")
        << int{code};
  }
}

// get_sn with a caller's buffer copies exactly 13 bytes and prints nothing on success. It leaves
// the buffer untouched on a bad status and refuses a buffer shorter than 13 bytes.
TEST_F(Identity, SnOutBuffer) {
  std::array<uint8_t, 32> buffer{};
  // Eighteen answer bytes, five more than the field, to show that the copy stops at 13.
  expect_command(0x00, 0xE3, 0, bytes(kSn + "extra"));
  EXPECT_EQ(get_sn(board, kGetSn, nullptr, 0, buffer), 0);
  EXPECT_EQ(console.take_out(), "");
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 13), kSn);
  EXPECT_EQ(buffer[13], 0) << "thirteen bytes, no more";

  buffer.fill(0);
  // With status 1 the message is printed even though a buffer was given, and the return value is
  // still 0.
  expect_command(0x00, 0xE3, 1, bytes(kSn));
  EXPECT_EQ(get_sn(board, kGetSn, nullptr, 0, buffer), 0);
  EXPECT_EQ(console.take_out(), "get SN NOT Supported:\n");
  EXPECT_EQ(buffer, (std::array<uint8_t, 32>{})) << "left as the caller gave it";

  std::array<uint8_t, 12> small{};
  // No exchange is queued for this call; the only expected text is the size message.
  EXPECT_EQ(get_sn(board, kGetSn, nullptr, 0, small), -1);
  EXPECT_EQ(console.take_out(), "get_sn: out-buffer of 12 bytes, 13 needed\n");
}

TEST_F(Identity, OemAndDeviceMsgOutBuffers) {
  // Eighteen bytes: version, platform code, then the sixteen data bytes.
  std::array<uint8_t, 18> oem{};
  // A short answer: version 7, platform 8 and only two data bytes.
  expect_command(0x00, 0xEA, 0, {0x07, 0x08, 'a', 'b'});
  EXPECT_EQ(get_oem(board, kGetOemData, nullptr, 0, oem), 0);
  EXPECT_EQ(oem[0], 7);
  EXPECT_EQ(oem[1], 8);
  EXPECT_EQ(oem[2], 'a');
  // Filling the buffer does not suppress the printout, unlike get_sn.
  EXPECT_NE(console.take_out(), "") << "printing happens as without the buffer";

  std::array<uint8_t, 56> msg{};
  Bytes answer(56);
  // Answer bytes 1..56, so each out byte shows which answer byte landed there; msg[0] is the first
  // and msg[55] the last.
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i + 1);
  expect_command(0x10, 0x03, 0, answer);
  EXPECT_EQ(device_msg(board, kNetDevMsg, nullptr, 0, msg), 0);
  EXPECT_EQ(msg[0], 1);
  EXPECT_EQ(msg[55], 56);
  // Drains the printout, which this test does not compare.
  console.take_out();
}

// In verbose mode only get_sn follows a failed status with more output; firmware_version and
// device_msg print their message as the last line.
TEST_F(Identity, VerboseStatusDump_ExceptFirmwareVersionAndDeviceMsg) {
  console.set_verbose(true);
  struct Dumped {
    const char* what;
    Op op;
    uint8_t group, code;
    const char* message;
    bool dumped;
  } cases[] = {
      {"sn", [this] { return get_sn(board, kGetSn, nullptr, 0); }, 0x00, 0xE3,
       "get SN NOT Supported:", true},
      {"fw", [this] { return firmware_version(board, kFwVersion, nullptr, 0); }, 0x00, 0xA6,
       "NOT SUPPORTED:", false},
      {"msg", [this] { return device_msg(board, kNetDevMsg, nullptr, 0); }, 0x10, 0x03,
       "network device msg failed ", false},
  };
  for (const Dumped& c : cases) {
    SCOPED_TRACE(c.what);
    expect_command(c.group, c.code, 1, {});
    // The return value is not checked here; only the printout is.
    c.op();
    const auto out = lines(console.take_out());
    auto it = std::find(out.begin(), out.end(), c.message);
    ASSERT_NE(it, out.end());
    // True when at least one line follows the status message.
    EXPECT_EQ(out.end() - it - 1 > 0, c.dumped);
  }
}

TEST_F(Identity, ChannelFailure_NoPrintout) {
  // The scripted exchange wraps the device id request (group 0x00, code 0xB1) and gets no answer,
  // so the transaction fails.
  port.expect({testing::legacy_request(0x4C, testing::request_frame(0x00, 0xB1)), {}, -1, -1});
  // A channel failure returns -1 and prints only the driver message and the query's failure line;
  // none of the device id lines appear.
  EXPECT_EQ(get_deviceID(board, kDeviceId, nullptr, 0), -1);
  EXPECT_EQ(console.take_out(),
            "drv_read_write Failed to perform I2C transaction[W].\n"
            "[Fail] read write: get_deviceID line 635\n");
}

}  // namespace
}  // namespace kvx
