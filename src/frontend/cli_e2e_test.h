/*
 * Shared texts and helpers for the kvx_cli end-to-end tests. `cli` and `cli_args` run the built
 * tool with KVX_PORT set, or with "-KVX_PORT" when the port is empty. `expect_goldens` and the
 * fault table build each expected standard output as `kBanner` followed by one case's text.
 * `fault_cases` builds its table once and hands out the same vector on every call.
 */
#pragma once

// The texts and helpers shared by the end-to-end tests of kvx_cli.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/identity_goldens.h"
#include "support/run_tool.h"

namespace kvx::cli_goldens {

using testing::run_tool;
using testing::tool_path;
using testing::ToolResult;

// Every run prints this line first, so each expected output in these tests begins with it.
inline const std::string kBanner =
    "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n";
// The line printed when the built-in I2C device opens with handle 0, as `open_command_channel`
// prints it with "%x".
inline const std::string kOpen = "builtin-I2C open 0\n";
inline const std::string kShortUsage =
    "kvx_cli Commands: <cmd> [parameters], please check user guide for details\n";

/// What a command that ran prints after the banner: the announcement, the body, the outcome.
inline std::string ran(int index, const std::string& name, const std::string& body) {
  // For example, ran(20, "DEVICEID", body) gives the open line, "=====current required cmd(20)
  // DEVICEID=====\n", the body, and "=== DEVICEID operation completed ===\n".
  return "builtin-I2C open 0\n=====current required cmd(" + std::to_string(index) + ") " + name +
         "=====\n" + body + "=== " + name + " operation completed ===\n";
}

// Splits at single blanks and skips empty pieces, so "a  b " gives {"a", "b"} and "" gives no
// words. A word that holds a blank cannot pass through here; use `cli_args` for it.
inline std::vector<std::string> split(const std::string& words) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (end > at) out.push_back(words.substr(at, end - at));
    // Steps past the blank. When no blank was left, `at` becomes size + 1 and the loop ends.
    at = end + 1;
  }
  return out;
}

/// Runs kvx_cli with these arguments (a path may hold blanks) against `port` (empty: none).
inline ToolResult cli_args(const std::string& port, const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> env;
  if (port.empty()) {
    // An empty port is passed as the entry "-KVX_PORT" rather than as KVX_PORT with an empty
    // value. UnsetPortMeansNoDriver expects the tool to run with no driver in that case.
    env.push_back({"-KVX_PORT", ""});
  } else {
    env.push_back({"KVX_PORT", port});
  }
  return run_tool(tool_path("kvx_cli"), args, env);
}

/// The same with the words of one line split at blanks.
inline ToolResult cli(const std::string& port, const std::string& words) {
  return cli_args(port, split(words));
}

inline std::string zeros(size_t n) {
  // Expected outputs use these NUL bytes where serial-number characters were never received.
  return std::string(n, '\0');
}

inline void expect_goldens(const std::string& port) {
  // All goldens run in order on the same port. Each must leave standard error empty and exit 0.
  for (const testing::IdentityGolden& g : testing::identity_goldens()) {
    const ToolResult r = cli(port, g.words);
    EXPECT_EQ(r.out, kBanner + g.out) << g.words;
    EXPECT_EQ(r.err, "") << g.words;
    EXPECT_EQ(r.exit_code, 0) << g.words;
  }
}

// One fault case: the rule written as one line to the board's faults file, the words `cli` splits,
// the output after the banner, and the expected exit status (0, 2 or 255 in the table).
struct FaultCase {
  const char* rule;
  const char* words;
  std::string out;  // after the banner
  int exit_code;
};

// GoogleTest finds this overload to name a case by its rule and words in failure messages.
inline void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << '"' << c.rule << "\" on " << c.words;
}

inline const std::string kSnAnnounce = "=====current required cmd(15) GET SN=====\n";
inline const std::string kSnFailed = "current required cmd(15) GET SN Failed!\n";
// The command name "SIMPLE READ " ends in a blank. The completed and failed lines therefore show
// two blanks after it.
inline const std::string kTestReadAnnounce = "=====current required cmd(24) SIMPLE READ =====\n";
inline const std::string kTestReadCompleted = "=== SIMPLE READ  operation completed ===\n";
inline const std::string kTestReadFailed = "current required cmd(24) SIMPLE READ  Failed!\n";

// Fault rules and what kvx_cli shows and returns under each, the same in-process and served.
inline const std::vector<FaultCase>& fault_cases() {
  // The expected serial-number texts put the 13 characters of "KVX0000000001" at bytes 8 to 20 of
  // the answer. A 12-byte read keeps 4 characters and 9 NULs, a 20-byte read keeps 12 characters
  // and 1 NUL, and 21 or 40 bytes keep all of it. Only the complete serial number exits 0.
  static const std::vector<FaultCase> cases = {
      FaultCase{"code=0xB1 status=1", "deviceID",
                kOpen + "=====current required cmd(20) DEVICEID=====\nNOT SUPPORT:\n"
                        "current required cmd(20) DEVICEID Failed!\n",
                255},
      FaultCase{"code=0xB1 status=2", "deviceID",
                kOpen + "=====current required cmd(20) DEVICEID=====\nERROR:\n"
                        "current required cmd(20) DEVICEID Failed!\n",
                255},
      FaultCase{"code=0xA6 status=1", "fw ver",
                kOpen + "=====current required cmd(17) FW_VERSION=====\nNOT SUPPORTED:\n"
                        "=== FW_VERSION operation completed ===\n",
                2},
      FaultCase{"code=0xE3 status=1", "sn",
                kOpen + kSnAnnounce +
                    "get SN NOT Supported:\n"
                    "=== GET SN operation completed ===\n",
                2},
      FaultCase{"code=0xEA status=2", "oem get",
                kOpen + "=====current required cmd(40) GET OEM DATA=====\nNOT support get_oem\n"
                        "=== GET OEM DATA operation completed ===\n",
                2},
      FaultCase{"group=0x10 code=0x03 status=5", "deviceMSG",
                kOpen + "=====current required cmd(30) NET DEV MSG=====\n"
                        "network device msg failed \n"
                        "current required cmd(30) NET DEV MSG Failed!\n",
                255},
      FaultCase{"code=0xE3 swap-echo", "sn",
                kOpen + kSnAnnounce + "[Fail] check sum not match: get_sn\n" + kSnFailed, 255},
      FaultCase{"code=0xE7 wrong-echo", "mac",
                kOpen + "=====current required cmd(4) GET MAC=====\n"
                        "[Fail] check sum not match[e7]: get_mac_address\n"
                        "current required cmd(4) GET MAC Failed!\n",
                255},
      FaultCase{"fail-write", "sn",
                kOpen + kSnAnnounce +
                    "drv_read_write Failed to perform I2C transaction[W].\n"
                    "[Fail] read write: get_sn line 3041\n" +
                    kSnFailed,
                255},
      FaultCase{"refuse=1", "sn",
                kOpen + kSnAnnounce +
                    "drv_read_write Failed to perform I2C transaction[W].\n"
                    "[Fail] read write: get_sn line 3041\n" +
                    kSnFailed,
                255},
      FaultCase{"fail-read", "sn",
                kOpen + kSnAnnounce +
                    "drv_read_write Failed to perform I2C transaction[R].\n"
                    "[Fail] read write: get_sn line 3041\n" +
                    kSnFailed,
                255},
      FaultCase{"no-answer", "sn",
                kOpen + kSnAnnounce +
                    "[BUILTIN_I2C] read 0 bytes (expected 64)\n"
                    "[Fail] check sum not match: get_sn\n" +
                    kSnFailed,
                255},
      FaultCase{"short-read=40", "sn",
                kOpen + kSnAnnounce +
                    "[BUILTIN_I2C] read 40 bytes (expected 64)\n"
                    "SN:KVX0000000001\n=== GET SN operation completed ===\n",
                0},
      // Fewer bytes than the serial number needs: the printout is incomplete, so it fails.
      FaultCase{"short-read=12", "sn",
                kOpen + kSnAnnounce + "[BUILTIN_I2C] read 12 bytes (expected 64)\nSN:KVX0" +
                    zeros(9) + "\n=== GET SN operation completed ===\n",
                255},
      FaultCase{"short-read=21", "sn",
                kOpen + kSnAnnounce +
                    "[BUILTIN_I2C] read 21 bytes (expected 64)\n"
                    "SN:KVX0000000001\n=== GET SN operation completed ===\n",
                0},
      FaultCase{"short-read=20", "sn",
                kOpen + kSnAnnounce + "[BUILTIN_I2C] read 20 bytes (expected 64)\nSN:KVX000000000" +
                    zeros(1) + "\n=== GET SN operation completed ===\n",
                255},
      // A test read sends no frame; its plain read is an exchange of the plan all the same.
      FaultCase{"code=0x30 fail-read", "test read",
                kOpen + kTestReadAnnounce +
                    "drv_read Failed to perform I2C transaction.\n"
                    "[Fail] read write: run_test_read line 588\n"
                    "current required cmd(24) SIMPLE READ  Failed!\n",
                255},
      // An answer that did not come, or came short, is said and fails: no completion is claimed.
      FaultCase{
          "no-answer", "test read",
          kOpen + kTestReadAnnounce + "run_test_read: no answer from the MCU\n" + kTestReadFailed,
          255},
      FaultCase{"short-read=5", "test read",
                kOpen + kTestReadAnnounce + "run_test_read: short answer, 5 of 8 bytes\n" +
                    kTestReadFailed,
                255},
      FaultCase{"code=0x30 nth=2 no-answer", "test read",
                kOpen + kTestReadAnnounce + kTestReadCompleted, 0},
      FaultCase{"version=0", "fw ver",
                "kvx_get_version() fail!\nbuiltin-I2C failed ffffffff\n"
                "=====current required cmd(17) FW_VERSION=====\nFirmware version:01.45\n"
                "=== FW_VERSION operation completed ===\n",
                0}};
  // A function-local static, so `ValuesIn` and every other caller see the same vector.
  return cases;
}

}  // namespace kvx::cli_goldens
