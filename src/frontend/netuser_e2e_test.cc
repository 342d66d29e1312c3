// The network user commands of the built kvx_cli against the virtual board's account.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using cli_goldens::kBanner;
using cli_goldens::kOpen;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;

// One command as the tool prints it: its command number and name in the announcement, and the line
// printed when the board refuses it.
struct Row {
  int index;
  const char* name;
  const char* failure;
};
const Row kLogin{27, "NET USER LOGIN ", "network login failed \n"};
const Row kRename{28, "NET USER CHANGE ", "network change user name failed \n"};
const Row kPassword{29, "NET PWD CHANGE", "network change password failed \n"};

// Every run prints the banner and the open line, then the announcement naming the command number
// and name.
std::string announce(const Row& r) {
  return kBanner + kOpen + "=====current required cmd(" + std::to_string(r.index) + ") " + r.name +
         "=====\n";
}
std::string done(const Row& r) {
  return announce(r) + "=== " + r.name + " operation completed ===\n";
}
// A refusal prints the failure line, then repeats the command number and name followed by
// "Failed!".
std::string refused(const Row& r) {
  return announce(r) + r.failure + "current required cmd(" + std::to_string(r.index) + ") " +
         r.name + " Failed!\n";
}

class NetUser : public ::testing::Test {
 protected:
  // Each call runs the built tool against the simulated board file in this test's temporary
  // directory. Account changes therefore carry over between calls within one test, and each test
  // starts fresh.
  ToolResult cli(std::vector<std::string> words, const std::string& input = "") {
    return run_tool(tool_path("kvx_cli"), words, {{"KVX_PORT", "sim:" + dir_.file("b") + ",fast"}},
                    "", input);
  }
  // The failure messages name the first and last word so cases with the same command can be told
  // apart.
  void expect(std::vector<std::string> words, const std::string& out, int code,
              const std::string& input = "") {
    const ToolResult r = cli(words, input);
    EXPECT_EQ(r.out, out) << words[0] << " " << words.back();
    EXPECT_EQ(r.exit_code, code) << words[0] << " " << words.back();
  }
  TempDir dir_;
};

// A wrong password and a wrong user name are both refused with exit code 255. The word "-" takes
// the password from standard input, where one character short is also refused.
TEST_F(NetUser, LoginChecksThePassword) {
  expect({"login", "kv0", "583104"}, done(kLogin), 0);
  expect({"login", "kv0", "583105"}, refused(kLogin), 255);
  expect({"login", "kv", "583104"}, refused(kLogin), 255);
  expect({"login", "kv0", "-"}, done(kLogin), 0, "583104\n");
  expect({"login", "kv0", "-"}, refused(kLogin), 255, "58310\n");
}

// Order matters here: the rename makes the old name fail, and each password change applies only to
// the current user name.
TEST_F(NetUser, RenameThenChangePasswordThenLogIn) {
  expect({"change", "user", "nobody", "admin"}, refused(kRename), 255);
  expect({"change", "user", "kv0", "admin"}, done(kRename), 0);
  expect({"login", "kv0", "583104"}, refused(kLogin), 255);
  expect({"login", "admin", "583104"}, done(kLogin), 0);

  expect({"change", "pwd", "kv0", "s3cret"}, refused(kPassword), 255);
  expect({"change", "pwd", "admin", "s3cret"}, done(kPassword), 0);
  expect({"login", "admin", "583104"}, refused(kLogin), 255);
  expect({"login", "admin", "s3cret"}, done(kLogin), 0);

  // From standard input, and cut to 16 characters as the block carries it.
  expect({"change", "pwd", "admin", "-"}, done(kPassword), 0, "a-password-of-20-chr\n");
  // Only the first 16 characters were stored, so logging in with exactly those succeeds.
  expect({"login", "admin", "a-password-of-20"}, done(kLogin), 0);
}

// With empty input the tool stops before announcing any command: only the banner and the message
// are printed.
TEST_F(NetUser, PasswordFromEmptyInputIsRefused) {
  const ToolResult r = cli({"login", "kv0", "-"});
  EXPECT_EQ(r.out, kBanner + "no password could be read from standard input\n");
  EXPECT_NE(r.exit_code, 0);
}

TEST_F(NetUser, VerboseDumpsMaskTheSecrets) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"login", "kv0", "583104", "verbose"},
        std::vector<std::string>{"change", "pwd", "kv0", "583104", "verbose"}}) {
    const ToolResult r = cli(words);
    EXPECT_EQ(r.exit_code, 0);
    // Two traces of the request (the transaction's and the channel's), 32 masked bytes each.
    size_t masked = 0;
    // Counts non-overlapping "** " matches by stepping three characters past each one.
    for (size_t at = r.out.find("** "); at != std::string::npos; at = r.out.find("** ", at + 3)) {
      ++masked;
    }
    EXPECT_EQ(masked, 64u) << r.out;
    // The user name still shows: 6b 76 30 is "kv0".
    EXPECT_NE(r.out.find("6b 76 30 00"), std::string::npos) << r.out;
  }
  // SHA-256 of "583104" starts with 47 e9 9c; that never appears.
  const ToolResult r = cli({"login", "kv0", "583104", "verbose"});
  EXPECT_EQ(r.out.find("47 e9 9c"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kvx
