// "session check" of the built kvx_cli against the virtual board, in-process and served.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "crypto/digest.h"
#include "frontend/cli_e2e_test.h"
#include "platform/socket.h"
#include "sim/sim_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using cli_goldens::kBanner;
using cli_goldens::kOpen;
using cli_goldens::split;
using testing::file_exists;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;

// Where the board is served: the tool opens the board directory itself, or it reaches a SimServer
// in this process over a Unix socket or loopback TCP.
enum class Served { kInProcess, kUnixSocket, kTcp };

// In-process and TCP are always tested. The Unix socket is added only where kUnixSockets is set.
// INSTANTIATE_TEST_SUITE_P below runs every SessionCheck test once per entry.
std::vector<Served> ports() {
  std::vector<Served> p = {Served::kInProcess, Served::kTcp};
  if (kUnixSockets) p.push_back(Served::kUnixSocket);
  return p;
}

// The lines of an established session. An algorithm of 1 is labelled HMAC-SHA1 and any other value
// HMAC-SHA256, so established(3) reads "authentication algorithm: 3 (HMAC-SHA256)". The session ID
// is already masked as cli() masks it.
std::string established(int alg, const std::string& user = "kv0") {
  return "session user: " + user + "\nauthentication algorithm: " + std::to_string(alg) +
         (alg == 1 ? " (HMAC-SHA1)" : " (HMAC-SHA256)") +
         "\nintegrity algorithm: 1\nconfidentiality algorithm: 1 (AES-128-CBC)\n"
         "session ID: 0x########\n";
}
// Pieces the expected outputs are built from: the line for data echoed back, the last line of a
// check that completed (established or refused), the last line of one that failed, and the line
// printed when no session is set up.
const std::string kCarried = "data message: 32 bytes sent, the answer carried them back\n";
const std::string kCompleted = "=== session check operation completed ===\n";
const std::string kFailed = "session check failed\n";
const std::string kUnable = "Error: open_auth_session Unable to establish session\n";

// Each test runs once per Served value on a fresh board made by "kvx_sim init". port_ is the
// KVX_PORT value that reaches that board. server_, stop_ and thread_ are used only for the served
// ports.
class SessionCheck : public ::testing::TestWithParam<Served> {
 protected:
  void SetUp() override {
    board_ = tmp_.file("board");
    ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"init", board_}).exit_code, 0);
    // In-process the tool opens the board directory itself, so no server or thread starts, and
    // TearDown finds thread_ not joinable.
    if (GetParam() == Served::kInProcess) {
      port_ = "sim:" + board_ + ",fast";
      return;
    }
    sim::DriverOptions options;
    options.dir = board_;
    server_ = std::make_unique<sim::SimServer>(options);
    std::string error;
    const std::string sock = tmp_.file("sock");
    // The Unix socket lives in the temporary directory. TCP asks for port 0, and server_->port()
    // then gives the port the system picked, which goes into the "remote:" word.
    ASSERT_TRUE(GetParam() == Served::kUnixSocket ? server_->listen_unix(sock, &error)
                                                  : server_->listen_tcp(0, &error))
        << error;
    ASSERT_TRUE(stop_.ok());
    // The server runs until stop_ is notified; a false result is reported with the reason it
    // gives.
    thread_ = std::thread([this] {
      std::string why;
      EXPECT_TRUE(server_->run(stop_, &why)) << why;
    });
    port_ = "remote:" +
            (GetParam() == Served::kUnixSocket ? sock
                                               : "127.0.0.1:" + std::to_string(server_->port())) +
            ",fast";
  }
  // Stops and joins the server before the members go. thread_ is not joinable for the in-process
  // port, or when SetUp stopped before starting it.
  void TearDown() override {
    if (thread_.joinable()) {
      stop_.notify();
      thread_.join();
    }
  }

  /// Runs kvx_cli; the session ID, which the board draws at random, reads "0x########".
  ToolResult cli(const std::string& words, const std::string& input = "") {
    // The port reaches the tool through KVX_PORT, and input becomes its standard input for the "-"
    // key word. The regex matches exactly eight lowercase hex digits, the width of the %08x the
    // front end prints.
    ToolResult r = run_tool(tool_path("kvx_cli"), split(words), {{"KVX_PORT", port_}}, "", input);
    r.out = std::regex_replace(r.out, std::regex("session ID: 0x[0-9a-f]{8}\n"),
                               "session ID: 0x########\n");
    return r;
  }
  // The cases share one board, so each one rewrites the plan; an empty plan clears the faults left
  // by the case before.
  void faults(const std::string& plan) { testing::write_file(board_ + "/faults", plan); }

  TempDir tmp_;
  std::string board_;
  std::string port_;
  std::unique_ptr<sim::SimServer> server_;
  Wakeup stop_;
  std::thread thread_;
};

// No -a gives algorithm 1, the same as "-a sha1", and "-a sha256" gives 3. Each case must
// establish, get its data back, close, and write nothing to standard error.
TEST_P(SessionCheck, EstablishesWithEitherAlgorithm) {
  struct Case {
    const char* words;
    int alg;
  };
  for (const Case& c : {Case{"session check", 1}, Case{"session check -a sha1", 1},
                        Case{"session check -a sha256", 3}}) {
    const ToolResult r = cli(c.words);
    EXPECT_EQ(r.out,
              kBanner + kOpen + established(c.alg) + kCarried + "session closed\n" + kCompleted)
        << c.words;
    EXPECT_EQ(r.err, "") << c.words;
    EXPECT_EQ(r.exit_code, 0) << c.words;
  }
}

// Each case writes a fault plan, runs the words with optional standard input, and compares the
// text after the banner and channel line. Refusals by the board end in the completed line with
// exit 2. Failed exchanges end in "session check failed" with exit 255.
TEST_P(SessionCheck, RefusalsExitTwoAndFailuresExit255) {
  struct Case {
    const char* plan;
    const char* words;
    const char* input;
    std::string out;  // after the banner and the channel line
    int exit_code;
  };
  const std::string refused_key = "session refused: the key is not the board's key for this user\n";
  const std::string retry_open =
      "drv_read_write Failed to perform I2C transaction[W].\n"
      "[Fail] read write: open_session \nRetry open session, retry";
  // The first two cases read the key from standard input: the first key typed is accepted, and the
  // second is refused as not the board's key for kv0.
  const Case cases[] = {
      {"", "session check -", "583104\n",
       established(1) + kCarried + "session closed\n" + kCompleted, 0},
      {"", "session check -a sha256 -", "583105\n",
       " auth_rakp2_rsp authentication FAILED!\n" + kUnable + "session user: kv0\n" + refused_key +
           kCompleted,
       2},
      {"", "session check nobody", "",
       kUnable + "session user: nobody\nsession refused: status 0x0d in the RAKP message 2\n" +
           kCompleted,
       2},
      // A wrong code from the board reads as a key other than the board's.
      {"group=0xbe code=0x12 bad-code", "session check", "",
       " auth_rakp2_rsp authentication FAILED!\n" + kUnable + "session user: kv0\n" + refused_key +
           kCompleted,
       2},
      {"group=0xbe code=0x10 status=6", "session check", "",
       "Retry open session, retry(0)\nRetry open session, retry(1)\n"
       "Retry open session, retry(2)\nsession user: kv0\n"
       "session refused: status 0x06 (try again) in the open session response\n" +
           kCompleted,
       2},
      {"group=0xbe code=0x14 bad-code", "session check -a sha256", "",
       " auth_rakp4_rsp RAKP 4 message has invalid integrity check value!\n" + kUnable +
           "session user: kv0\n"
           "session failed: the integrity check value of the RAKP message 4 is wrong\n" +
           kFailed,
       255},
      {"group=0xbe code=0x10 fail-write", "session check", "",
       retry_open + "(0)\n" + retry_open + "(1)\n" + retry_open +
           "(2)\nsession user: kv0\n"
           "session failed: the open session request could not be exchanged\n" +
           kFailed,
       255},
      // How the board answers the data message is its own business: an answer of its own that
      // passes the session's checks is a success.
      {"group=0xbe code=0x18 own-data", "session check", "",
       established(1) +
           "data message: 32 bytes sent, the answer carried 16 bytes, not the bytes sent\n" +
           "session closed\n" + kCompleted,
       0},
      // A data answer has no status byte: it is spoiled by a short read, sent in the clear, or
      // not sent at all.
      {"group=0xbe code=0x18 short-read=24", "session check", "",
       "[BUILTIN_I2C] read 24 bytes (expected 64)\n" + established(1) +
           "data message: 32 bytes sent, the answer was cut short\n" + "session closed\n" + kFailed,
       255},
      {"group=0xbe code=0x18 bad-code", "session check -a sha256", "",
       established(3) +
           "data message: 32 bytes sent, the answer is not protected as the session agreed\n" +
           "session closed\n" + kFailed,
       255},
      {"group=0xbe code=0x18 no-answer", "session check", "",
       "[BUILTIN_I2C] read 0 bytes (expected 64)\n"
       " callback_crypto_fn check warning (maybe not invalid session header)\n" +
           established(1) + "data message: 32 bytes sent, the answer is not a data message\n" +
           "session closed\n" + kFailed,
       255},
      {"group=0xbe code=0x16 status=1", "session check", "",
       "close session FAILED!\n" + established(1) + kCarried + "session not closed\n" + kFailed,
       255},
  };
  // The trace names the plan and words of a failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + " / " + c.words);
    faults(c.plan);
    const ToolResult r = cli(c.words, c.input);
    EXPECT_EQ(r.out, kBanner + kOpen + c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// Reads at most 16 bytes written as "xx " after the first occurrence of label, so "0a 1b " gives
// {0x0a, 0x1b}. An absent label gives an empty vector, which the size assertions below then catch.
std::vector<uint8_t> hex_after(const std::string& out, const std::string& label) {
  std::vector<uint8_t> bytes;
  const size_t at = out.find(label);
  if (at == std::string::npos) return bytes;
  const std::string line = out.substr(at + label.size(), 16 * 3);
  for (size_t i = 0; i + 2 <= line.size(); i += 3) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// n bytes in masked form, "** " each, so masked(2) is "** ** ".
std::string masked(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "** ";
  return s;
}

// The trace's byte format, two lowercase hex digits and a space each, so {0x0a, 0xff} gives "0a ff
// ".
std::string dump_of(std::span<const uint8_t> bytes) {
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02x ", x);
    s += b;
  }
  return s;
}

// The traces show the random numbers and the codes that travel, never the key read from standard
// input nor the keys derived from it: recomputed from the shown random numbers, none appears.
TEST_P(SessionCheck, VerboseShowsNoSecret) {
  // The account is set on the board by kvx_sim, and the same key is typed to the tool on standard
  // input.
  const std::string key = "Xy7-secret-Q";
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"set", board_, "0", "net_user=admin", "net_key=" + key})
                .exit_code,
            0);
  for (const int alg : {1, 3}) {
    SCOPED_TRACE(alg);
    const ToolResult r =
        cli(std::string("session check admin - -a ") + (alg == 1 ? "sha1" : "sha256") + " verbose",
            key + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(kCarried), std::string::npos);
    EXPECT_EQ(r.out.find(key), std::string::npos);
    // The key as the session holds it, zero-padded to 20 bytes. Its first six bytes must not
    // appear as a dump.
    std::vector<uint8_t> kuid(key.begin(), key.end());
    kuid.resize(20);
    EXPECT_EQ(r.out.find(dump_of(std::span(kuid).first(6))), std::string::npos);
    // The Kuid dump is masked over all 20 bytes, as a line of 16 and a line of 4, so neither the
    // key nor its length shows.
    EXPECT_NE(r.out.find("Kuid                  :\n" + masked(16) + "\n" + masked(4) + "\n"),
              std::string::npos)
        << "the key keeps its full width";

    // Only the trace from "RAKP4 done" on is searched, so the random numbers taken are those
    // printed there.
    const std::string done = r.out.substr(r.out.find("RAKP4 done"));
    const std::vector<uint8_t> rm = hex_after(done, "console random number :\n");
    const std::vector<uint8_t> rc = hex_after(done, "target random number  :\n");
    ASSERT_EQ(rm.size(), 16u);
    ASSERT_EQ(rc.size(), 16u);
    // The console random number and then the target random number, 16 bytes each, followed by the
    // byte 0x14, the name length 5, and "admin".
    std::vector<uint8_t> input = rm;
    input.insert(input.end(), rc.begin(), rc.end());
    input.insert(input.end(), {0x14, 5, 'a', 'd', 'm', 'i', 'n'});
    const HashAlg hash = alg == 1 ? HashAlg::kSha1 : HashAlg::kSha256;
    std::array<uint8_t, 32> sik{}, k1{}, k2{};
    // hmac returns the digest length n, 20 for SHA-1 and 32 for SHA-256. K1 and K2 are keyed with
    // the first n bytes of SIK over 20 bytes of 0x01 and of 0x02, and the first 8 bytes of each
    // derived key must not appear as a dump.
    const size_t n = hmac(hash, kuid, input, sik);
    const std::vector<uint8_t> one(20, 0x01), two(20, 0x02);
    ASSERT_EQ(hmac(hash, std::span(sik).first(n), one, k1), n);
    ASSERT_EQ(hmac(hash, std::span(sik).first(n), two, k2), n);
    for (const auto* derived : {&sik, &k1, &k2}) {
      EXPECT_EQ(r.out.find(dump_of(std::span(*derived).first(8))), std::string::npos);
    }
  }
}

// Names each instantiation InProcess, Tcp or UnixSocket in place of its index.
INSTANTIATE_TEST_SUITE_P(Ports, SessionCheck, ::testing::ValuesIn(ports()),
                         [](const ::testing::TestParamInfo<Served>& i) {
                           return i.param == Served::kInProcess ? "InProcess"
                                  : i.param == Served::kTcp     ? "Tcp"
                                                                : "UnixSocket";
                         });

// Every case must end before the board is touched: exit 1, the banner plus one message, and at the
// end no board directory was created.
TEST(SessionCheckWords, HelpAndRefusalsSendNothing) {
  TempDir dir;
  const std::string port = "sim:" + dir.file("board") + ",fast";
  const std::string usage = "kvx_cli.exe session check [user] [-] [-a sha1|sha256]\n";
  struct Case {
    const char* words;
    const char* input;
    std::string out;
    // Extra environment for the tool; KVX_PORT is added to it per case. The values are one
    // character over their limits: a 16-character user against 15, and a 21-character key against
    // 20.
    std::vector<std::pair<std::string, std::string>> settings = {};
  };
  const Case cases[] = {
      {"help session", "",
       usage + "  user: KVX_NET_USER by default; key: KVX_NET_KEY, or \"-\" to read it from "
               "standard input\n"},
      {"session check -a md5", "", "Invalid command: It should be as below:\n" + usage},
      {"session check a-name-of-16-chr", "",
       "session check: a user name has at most 15 characters\n"},
      {"session check -", "", "no key could be read from standard input\n"},
      {"session check -", "a-key-of-21-character\n",
       "session check: a key has at most 20 characters\n"},
      // Settings too long for their fields would leave the built-in account checked instead.
      {"session check",
       "",
       "session check: KVX_NET_USER has at most 15 characters\n",
       {{"KVX_NET_USER", "a-name-of-16-chr"}}},
      {"session check",
       "",
       "session check: KVX_NET_KEY has at most 20 characters\n",
       {{"KVX_NET_KEY", "a-key-of-21-character"}}},
  };
  for (const Case& c : cases) {
    auto settings = c.settings;
    settings.emplace_back("KVX_PORT", port);
    const ToolResult r = run_tool(tool_path("kvx_cli"), split(c.words), settings, "", c.input);
    EXPECT_EQ(r.out, kBanner + c.out) << c.words;
    EXPECT_EQ(r.exit_code, 1) << c.words;
  }
  EXPECT_FALSE(file_exists(dir.file("board")));
}

}  // namespace
}  // namespace kvx
