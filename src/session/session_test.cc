/*
 * Tests the session code at two levels. The Keys fixture fixes the random numbers, GUIDc, SIDc and
 * a three-byte user name. This lets derivation, payload sealing, data-answer checks, the dump,
 * settings and response parsing be compared with fixed expected bytes and exact console text. The
 * Session fixture runs once in-process and once over a socket to a simulator served from a thread.
 * It opens real sessions to the virtual board and drives retries and aborts through a fault plan
 * in the board's directory.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "channel/device_channel.h"
#include "channel/select/select_port.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "session/keys.h"
#include "session/rakp.h"
#include "session/session_check.h"
#include "session/session_context.h"
#include "sim/sim_server.h"
#include "support/bytes.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::hex;

// Fills with consecutive values starting at `first`, wrapping past 0xff: first 0x10 with N 16
// gives 10 through 1f, the Rc the expected derivations use.
template <size_t N>
void fill_from(std::array<uint8_t, N>& a, uint8_t first) {
  for (size_t i = 0; i < N; ++i) a[i] = static_cast<uint8_t>(first + i);
}

// Expected results for one authentication algorithm, in lowercase hex as `hex` prints them, for
// the fixture's fixed inputs.
struct Derivation {
  uint8_t alg;
  const char* rakp2;  // first 20 bytes are the code
  const char* rakp3;
  const char* sik;
  const char* k1;
  const char* k2;
  const char* icv;  // cut to 12 or 16 bytes
};

// Computed with the openssl command line, e.g. for the SIK under auth_alg 1:
//   echo -n $RM$RC$USER | xxd -r -p | openssl dgst -sha1 -mac HMAC -macopt hexkey:$KUID
// with Rm 00..0f, Rc 10..1f, GUIDc 20..2f, SIDm a0a2a3a4, SIDc 11223344, role 14, user "kv0",
// Kuid "583104" and 14 zero bytes; session IDs go in least significant byte first.
const Derivation kDerivations[] = {
    {1, "a6814cc6affc416cc669f678adf77930e3a8d796", "c4bc2172792184c9d3f13f5c9074874b5f5568b8",
     "6e0eb5dda903a297c81396b8f3a487162d347a72", "165f4d71a866ca1e719b10cf7fab25ce2805b380",
     "df5a6ccd9602c54b5c82fed9efd7bb414a390580", "c1bbfad27e793af8ec36eb3f"},
    {3, "d11f02e67501a771b0f56be8f58f8eaa697098ac", "308637d3233e98bc76c58c74d6b10d4699ec7e64",
     "63da114f2f23defb80056c8df8e1efad1689a89361b540832dfca5175b4a7b68",
     "54c001569f0faecd07a0b0a961bbb4e375f9d2426be3df02ea116d4f28afb73a",
     "9640c7b841f83b773388cad05e68daaff47d3a4773f5396f391f49aaf9a15c6d",
     "a507ddaeb9712df78db9a02a5d7ea6b8"},
};

// Reads two hex digits at a time; an odd trailing digit is dropped.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    v.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  }
  return v;
}

class Keys : public ::testing::Test {
 protected:
  Keys() {
    session.reset(console);
    SessionContext& c = session;
    fill_from(c.rm, 0x00);
    fill_from(c.rc, 0x10);
    fill_from(c.guid_c, 0x20);
    c.sid_c = 0x11223344;
    // reset leaves name_length at 16, but the expected values were computed over the three bytes
    // of "kv0", so only those may enter the derivations.
    c.name_length = 3;
  }
  testing::ConsoleCapture console;
  SessionContext session;
};

// For each algorithm, every derivation must reproduce the independent values, and a one-bit change
// in the last byte of the 20-byte RAKP2 code must fail the match.
TEST_F(Keys, DerivationsMatchIndependentValues) {
  SessionContext& c = session;
  for (const Derivation& d : kDerivations) {
    SCOPED_TRACE(d.alg);
    EXPECT_EQ(rakp2_hmac_matches(console, session, d.alg, unhex(d.rakp2)), 0);
    auto wrong = unhex(d.rakp2);
    wrong[19] ^= 1;
    EXPECT_NE(rakp2_hmac_matches(console, session, d.alg, wrong), 0);
    std::array<uint8_t, 20> code{};
    uint32_t length = 0;
    ASSERT_EQ(gen_rakp3_authcode(console, session, d.alg, code, &length), 0);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(hex(code), d.rakp3);
    ASSERT_EQ(gen_sik(console, session, d.alg), 0);
    ASSERT_EQ(gen_k1(console, session, d.alg), 0);
    ASSERT_EQ(gen_k2(console, session, d.alg), 0);
    // Lengths come from the context: for algorithm 1 the SIK, K1 and K2 are 20 bytes, for 3 they
    // are 32, matching the 40 and 64 hex digits expected.
    EXPECT_EQ(hex(std::span(c.sik).first(c.sik_length)), d.sik);
    EXPECT_EQ(hex(std::span(c.k1).first(c.k1_length)), d.k1);
    EXPECT_EQ(hex(std::span(c.k2).first(c.k2_length)), d.k2);
    EXPECT_EQ(rakp4_hmac_matches(console, session, d.alg, unhex(d.icv)), 0);
    // Dropping the first ICV byte and appending a zero shifts every byte while keeping the length,
    // so the check must fail.
    EXPECT_NE(
        rakp4_hmac_matches(console, session, d.alg, unhex(std::string(d.icv).substr(2) + "00")), 0);
  }
  gen_iv(session);
  EXPECT_EQ(hex(c.iv), "5c3f75dda77eb61ef6d04b5045bdf661");  // SHA-1 of GUIDc, cut
  // A successful derivation prints nothing.
  EXPECT_EQ(console.take_out(), "");
}

TEST_F(Keys, AlgorithmZeroFailsAndKgReplacesKuid) {
  SessionContext& c = session;
  // Algorithm 0 derives nothing: SIK generation returns -1, and neither HMAC check accepts the
  // values algorithm 1 gives.
  EXPECT_EQ(gen_sik(console, session, 0), -1);
  EXPECT_NE(rakp2_hmac_matches(console, session, 0, unhex(kDerivations[0].rakp2)), 0);
  EXPECT_NE(rakp4_hmac_matches(console, session, 0, unhex(kDerivations[0].icv)), 0);
  const uint8_t kg[20] = {1};
  // Once a nonzero Kg is set, the SIK must no longer equal the Kuid-based value. Only 20 bytes are
  // compared because algorithm 1 gives a 20-byte SIK.
  ASSERT_TRUE(set_kg(session, kg));
  ASSERT_EQ(gen_sik(console, session, 1), 0);
  EXPECT_NE(hex(std::span(c.sik).first(20)), kDerivations[0].sik);
}

// 20 bytes of plaintext seal to 32, two 16-byte blocks, and open to 32 with the zero padding left
// in place, so a caller must track the length it sent.
TEST_F(Keys, PayloadsArePaddedToBlocksAndComeBack) {
  ASSERT_EQ(gen_sik(console, session, 1), 0);
  ASSERT_EQ(gen_k2(console, session, 1), 0);
  gen_iv(session);
  std::array<uint8_t, 20> plain{};
  fill_from(plain, 0x41);
  std::array<uint8_t, 64> sealed{};
  uint32_t n = 0;
  ASSERT_EQ(encrypt_payload(console, session, 1, plain, sealed, &n), 0);
  EXPECT_EQ(n, 32u);
  std::array<uint8_t, 64> opened{};
  uint32_t m = 0;
  ASSERT_EQ(decrypt_payload(console, session, 1, std::span(sealed).first(n), opened, &m), 0);
  EXPECT_EQ(m, 32u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin()));
  EXPECT_EQ(opened[20], 0) << "padding is zero and not removed";

  // Edge cases: empty ciphertext returns 1, and 300 bytes do not fit and return 1. 80 bytes of
  // ciphertext are cut to 64 with a warning. The console text is compared exactly, spelling
  // included.
  EXPECT_EQ(decrypt_payload(console, session, 1, {}, opened, &m), 1);
  std::array<uint8_t, 300> big{};
  EXPECT_EQ(encrypt_payload(console, session, 1, big, big, &n), 1);
  std::array<uint8_t, 80> long_cipher{};
  ASSERT_EQ(decrypt_payload(console, session, 1, long_cipher, opened, &m), 0);
  EXPECT_EQ(m, 64u);
  EXPECT_EQ(console.take_out(),
            "ERROR:decrypt_payload decryptd 0 bytes\n"
            "encrypt_payload: 300 bytes do not fit\n"
            "[warning] decrypt_payload decrypt data len[80] over 64 Bytes, hard set it 64Bytes \n");
}

// A data message of the session, as a board answers it: the session ID's low byte as flag, the
// payload sealed under the session's keys, and its length in the header.
std::array<uint8_t, 64> board_answer(Console& console, SessionContext& c,
                                     std::span<const uint8_t> plain) {
  // The session's own wrap makes the header and sealed payload. The type is then set to an
  // incoming data message, and the length's low byte to the plaintext rounded up to whole blocks,
  // e.g. 20 to 32, 16 to 16.
  std::array<uint8_t, 64> a{};
  EXPECT_EQ(callback_crypto_fn(console, c, c.crypt_alg, plain.data(),
                               static_cast<uint32_t>(plain.size()), a.data(), a.size(), 1),
            0);
  a[5] = kDataIn;
  a[kSessionLengthAt + 1] = static_cast<uint8_t>((plain.size() + 15) / 16 * 16);
  return a;
}

// The answer to a data message counts when it is a data message that arrived whole and is
// protected as the session agreed, whatever bytes it carries.
TEST_F(Keys, DataAnswer_CountsWhenWholeAndProtected_WhateverItCarries) {
  ASSERT_EQ(gen_sik(console, session, 1), 0);
  ASSERT_EQ(gen_k2(console, session, 1), 0);
  gen_iv(session);
  // The session's callback becomes the hook, so check_data_answer can unwrap with the keys just
  // derived.
  set_crypto_hook(session, callback_crypto_fn);
  std::array<uint8_t, 32> sent{};
  fill_from(sent, 0x41);
  std::array<uint8_t, 16> own{};
  fill_from(own, 0x61);
  using Edit = void (*)(std::array<uint8_t, 64>&);
  struct Case {
    const char* what;
    uint8_t crypt_alg;
    bool echo;  // else the board's own 16 bytes
    Edit edit;
    uint32_t arrived;
    DataOutcome outcome;
    uint32_t answered;
  };
  const Edit none = [](std::array<uint8_t, 64>&) {};
  // Worked cases: the echo declares 32, within the 48 bytes a 64-byte frame leaves after the
  // 16-byte header. 47 arrived bytes are one short of 16 + 32. A high length byte of 1 declares
  // 288, so answered is capped at 48. A declared 20 is no whole block, and 0 is unprotected. With
  // crypt_alg 0, a clear payload is accepted.
  const Case cases[] = {
      {"echo", 1, true, none, 64, DataOutcome::kMatched, 32},
      {"the board's own", 1, false, none, 64, DataOutcome::kDiffers, 16},
      {"outgoing type", 1, true, [](auto& a) { a[5] = kDataOut; }, 64, DataOutcome::kMatched, 32},
      {"close response", 1, true, [](auto& a) { a[5] = kCloseResponse; }, 64, DataOutcome::kNotData,
       0},
      {"no magic", 1, true, [](auto& a) { a[0] = 0; }, 64, DataOutcome::kNotData, 0},
      {"short read", 1, true, none, 47, DataOutcome::kCutShort, 32},
      {"beyond the frame", 1, true, [](auto& a) { a[kSessionLengthAt] = 1; }, 64,
       DataOutcome::kCutShort, 48},
      {"in the clear", 1, false, [](auto& a) { a[kSessionFlagAt] = 0; }, 64,
       DataOutcome::kUnprotected, 16},
      {"no whole blocks", 1, true, [](auto& a) { a[kSessionLengthAt + 1] = 20; }, 64,
       DataOutcome::kUnprotected, 20},
      {"empty", 1, true, [](auto& a) { a[kSessionLengthAt + 1] = 0; }, 64,
       DataOutcome::kUnprotected, 0},
      {"clear, unencrypted session", 0, false, [](auto& a) { a[kSessionFlagAt] = 0; }, 64,
       DataOutcome::kDiffers, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.crypt_alg = c.crypt_alg;
    std::array<uint8_t, 64> answer =
        c.echo ? board_answer(console, session, sent) : board_answer(console, session, own);
    c.edit(answer);
    // Starts at 99 to show that every outcome writes `answered`, including 0 for messages that are
    // not data.
    uint32_t answered = 99;
    EXPECT_EQ(check_data_answer(console, session, sent, answer, c.arrived, &answered), c.outcome);
    EXPECT_EQ(answered, c.answered);
    (void)console.take_out();
  }
  // Leaves the context without a hook, as outside an established session.
  set_crypto_hook(session, nullptr);
}

TEST_F(Keys, DecryptTraceGivesTheLength) {
  ASSERT_EQ(gen_sik(console, session, 1), 0);
  ASSERT_EQ(gen_k2(console, session, 1), 0);
  gen_iv(session);
  const std::array<uint8_t, 16> cipher{};
  std::array<uint8_t, 16> opened{};
  uint32_t n = 0;
  // With trace set, a decrypt prints its length; only that line is looked for, not the whole
  // output.
  session.trace = 1;
  ASSERT_EQ(decrypt_payload(console, session, 1, cipher, opened, &n), 0);
  const std::string out = console.take_out();
  EXPECT_NE(out.find("decrypt_payload decrypt data len[16]:\n"), std::string::npos) << out;
}

TEST_F(Keys, SelfTestsPass) {
  EXPECT_EQ(sha1_self_test(console), 0);
  EXPECT_EQ(sha256_self_test(console), 0);
  // Both self tests must pass and print exactly these lines; SHA-256 prints no testing line of its
  // own.
  EXPECT_EQ(console.take_out(), "SHA1 testing ...\nSHA1 OK\nSHA256 OK\n");
}

TEST_F(Keys, DumpShowsKeysOnlyAsTheirLength) {
  ASSERT_EQ(gen_sik(console, session, 1), 0);
  dump_session(console, session, "t");
  const std::string out = console.take_out();
  // Each key byte shows as "** ", sixteen to a line: the 20-byte Kuid and SIK take a full line and
  // four more, and the unset Kg an empty line.
  EXPECT_NE(out.find("Kuid                  :\n** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** \n"
                     "** ** ** ** \nKg                    :\n\nSIK                   :\n"
                     "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** \n** ** ** ** \n"),
            std::string::npos)
      << out;
  // Neither the spaced hex of the expected SIK's first bytes nor that of the Kuid's first three
  // characters may appear anywhere.
  EXPECT_EQ(out.find("6e 0e b5"), std::string::npos) << "SIK bytes";
  EXPECT_EQ(out.find("35 38 33"), std::string::npos) << "Kuid bytes";
}

TEST_F(Keys, AccountComesFromTheSettings) {
  SessionContext& c = session;
  // The default key is "583104"; reset rereads the settings each time it runs.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.kuid.data())), "583104");
  ASSERT_TRUE(platform_set_setting("KVX_NET_USER", "admin"));
  ASSERT_TRUE(platform_set_setting("KVX_NET_KEY", "s3cret"));
  c.reset(console);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.name.data())), "admin");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.kuid.data())), "s3cret");
  // Sixteen characters exceed the 15 a name allows, so reset prints the refusal and falls back to
  // "kv0".
  ASSERT_TRUE(platform_set_setting("KVX_NET_USER",
                                   "a-name-of-16-chr"));  // no room for the terminating zero
  c.reset(console);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.name.data())), "kv0");
  EXPECT_EQ(console.take_out(), "KVX_NET_USER: at most 15 characters; using \"kv0\"\n");
  // The settings are cleared again so that later resets get the built-in account.
  ASSERT_TRUE(platform_set_setting("KVX_NET_USER", nullptr));
  ASSERT_TRUE(platform_set_setting("KVX_NET_KEY", nullptr));
  c.reset(console);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.name.data())), "kv0");
}

TEST_F(Keys, ResponsesOfTheWrongTypeOrShapeAreRefused) {
  std::array<uint8_t, 31> open{};
  open[0] = 0xBE;
  open[1] = 0xBF;
  open[5] = 0x13;  // a RAKP2 where the open-session response belongs
  // A response with the right magic but the wrong type is refused with 1, and the state stays
  // kOpenDone.
  EXPECT_EQ(open_session_rsp(console, session, open), 1);
  EXPECT_EQ(session.state, kOpenDone) << "so the abort follows";
  open[5] = 0x11;
  open[15] = 41;  // sequence number
  // Status 6 asks for a retry: the step returns 2, and next_sequence becomes one past the
  // response's sequence number, 41 to 42.
  open[17] = 6;
  EXPECT_EQ(open_session_rsp(console, session, open), 2);
  EXPECT_EQ(session.next_sequence, 42u);
  std::array<uint8_t, 32> out{};
  // Filled with 0xEE so that the expected all-zero result shows the refused unwrap clears its
  // output.
  out.fill(0xEE);
  EXPECT_EQ(
      callback_crypto_fn(console, session, 1, open.data(), open.size(), out.data(), out.size(), 0),
      1);
  EXPECT_EQ(out, (std::array<uint8_t, 32>{}));
  EXPECT_EQ(console.take_out(),
            " open_session_rsp header not match!\n"
            " callback_crypto_fn check warning (maybe not invalid session header)\n");
}

// A whole session against the virtual board, in-process and served.
class Session : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    session.reset(console);
    dir_ = tmp_.path() + "/set";
    // Served runs the simulator in a server thread on a socket; TCP gets port 0, and port()
    // reports the port assigned. In-process opens the simulator directly on the same state
    // directory. Either way, the built-in I2C device must open before a test starts.
    if (GetParam()) {
      sim::DriverOptions options;
      options.dir = dir_;
      server_ = std::make_unique<sim::SimServer>(options);
      std::string error;
      // A Unix socket where the system has them, else loopback TCP.
      const std::string sock = tmp_.path() + "/sock";
      ASSERT_TRUE(kUnixSockets ? server_->listen_unix(sock, &error)
                               : server_->listen_tcp(0, &error))
          << error;
      thread_ = std::thread([this] {
        std::string why;
        EXPECT_TRUE(server_->run(stop_, &why)) << why;
      });
      const std::string where =
          kUnixSockets ? sock : "127.0.0.1:" + std::to_string(server_->port());
      selection_ = select_port(console, ("remote:" + where + ",fast").c_str());
    } else {
      selection_ = select_port(console, ("sim:" + dir_ + ",fast").c_str());
    }
    ASSERT_NE(selection_.port, nullptr);
    link.port = selection_.port.get();
    ASSERT_EQ(drv_open_device(link, kBuiltinI2cDevice), 0);
  }
  void TearDown() override {
    // The server thread is stopped and joined before members are destroyed, since it uses server_
    // and stop_.
    if (thread_.joinable()) {
      stop_.notify();
      thread_.join();
    }
  }
  // Writes the fault plan into the simulator's state directory.
  void faults(const std::string& plan) { testing::write_file(dir_ + "/faults", plan); }

  testing::ConsoleCapture console;
  testing::TempDir tmp_;
  std::string dir_;
  std::unique_ptr<sim::SimServer> server_;
  Wakeup stop_;
  std::thread thread_;
  PortSelection selection_;
  // Declared after console, which it refers to. Its port is set in SetUp from selection_, which
  // owns it.
  BoardLink link{nullptr, console};
  SessionContext session;
};

TEST_P(Session, EstablishesCarriesDataAndCloses) {
  // Both algorithms run on one context in turn; this works only because closing returns it to idle
  // with no hook.
  for (uint8_t alg : {1, 3}) {
    SCOPED_TRACE(alg);
    session.requested_auth_alg = alg;
    ASSERT_EQ(open_auth_session(link, session, 3, 0), 0) << console.take_out();
    const SessionContext& c = session;
    EXPECT_EQ(c.state, kEstablished);
    EXPECT_EQ(c.auth_alg, alg);
    EXPECT_EQ(c.sik_length, alg == 1 ? 20 : 32);
    ASSERT_EQ(crypto_hook(session), &callback_crypto_fn);

    // A data message travels sealed; the board answers with the same plaintext.
    std::array<uint8_t, 20> plain{};
    fill_from(plain, 0x61);
    std::array<uint8_t, 64> request{}, response{}, opened{};
    ASSERT_EQ(crypto_hook(session)(console, session, c.crypt_alg, plain.data(), plain.size(),
                                   request.data(), request.size(), 1),
              0);
    // The wrapped message's flag byte is the session ID's low byte.
    EXPECT_EQ(request[7], static_cast<uint8_t>(c.sid_c));
    const uint16_t delay = 0;
    ASSERT_EQ(drv_read_write(link, 48, request.data(), 64, response.data(), &delay), 0);
    ASSERT_EQ(crypto_hook(session)(console, session, c.crypt_alg, response.data(), response.size(),
                                   opened.data(), opened.size(), 0),
              0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin()));

    EXPECT_EQ(close_auth_session(link, session), 0);
    EXPECT_EQ(crypto_hook(session), nullptr);
    EXPECT_EQ(c.state, kSessionIdle);
    EXPECT_EQ(console.take_out(), "");
  }
}

TEST_P(Session, RetriesOnStatusSix) {
  ASSERT_EQ(selection_.port->version(), 0x01021D00u);  // makes the state directory
  faults("group=0xbe code=0x10 status=6\n");
  // Status 6 on every open request uses up all three attempts, printing one retry line each, and
  // ends with 2 and the status recorded.
  EXPECT_EQ(open_auth_session(link, session, 3, 0), 2);
  EXPECT_EQ(console.take_out(),
            "Retry open session, retry(0)\nRetry open session, retry(1)\n"
            "Retry open session, retry(2)\n");
  EXPECT_EQ(crypto_hook(session), nullptr);
  EXPECT_EQ(session.end, SessionEnd::kStatus);
  EXPECT_EQ(session.end_status, kSessionStatusRetry);

  // Counts go by line, so the new rules take fresh lines.
  faults("#\ngroup=0xbe code=0x12 nth=1 status=6\ngroup=0xbe code=0x14 nth=1 status=6\n");
  EXPECT_EQ(open_auth_session(link, session, 3, 0), 0);
  // One retry at RAKP1 and one at RAKP3 still establish the session. The retry count runs on
  // across the steps, 0 then 1, and each line's spacing is compared as printed.
  EXPECT_EQ(console.take_out(), "Retry authen rakp1, retry (0)\nRetry authen rakp3, retry(1)\n");
  EXPECT_EQ(session.state, kEstablished);
  EXPECT_EQ(session.end, SessionEnd::kNone) << "the retries are forgotten";
}

TEST_P(Session, FailuresAbortAndNeverEstablish) {
  ASSERT_EQ(selection_.port->version(), 0x01021D00u);
  struct Case {
    const char* plan;
    const char* out;
    SessionEnd end;
    uint8_t end_type;
    uint8_t end_status;
  };
  const Case cases[] = {
      {"group=0xbe code=0x12 bad-code\n",
       " auth_rakp2_rsp authentication FAILED!\n"
       "Error: open_auth_session Unable to establish session\n",
       SessionEnd::kAuthentication, kRakp2, 0},
      {"group=0xbe code=0x14 bad-code\n",
       " auth_rakp4_rsp RAKP 4 message has invalid integrity check value!\n"
       "Error: open_auth_session Unable to establish session\n",
       SessionEnd::kIntegrity, kRakp4, 0},
      {"group=0xbe code=0x14 status=0x0f\n",
       "Error: open_auth_session Unable to establish session\n", SessionEnd::kStatus, kRakp4, 0x0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.plan);
    faults(k.plan);
    // Each fault must end in -1 with an abort sent and no hook, and must record which response
    // ended it: end_type is that response's type, kRakp2 or kRakp4.
    EXPECT_EQ(open_auth_session(link, session, 3, 0), -1);
    EXPECT_EQ(console.take_out(), k.out);
    const SessionContext& c = session;
    EXPECT_EQ(c.state, kAbortSent);
    EXPECT_EQ(crypto_hook(session), nullptr);
    EXPECT_EQ(c.end, k.end);
    EXPECT_EQ(c.end_type, k.end_type);
    EXPECT_EQ(c.end_status, k.end_status);
  }
  // A wrong account fails at RAKP2 with the board's own status.
  faults("");
  ASSERT_TRUE(set_user_name(session, {reinterpret_cast<const uint8_t*>("nobody"), 6}));
  // A single attempt is enough here; the board's status 0x0d counts as kStatus, not as an
  // authentication failure.
  EXPECT_EQ(open_auth_session(link, session, 1, 0), -1);
  EXPECT_EQ(console.take_out(), "Error: open_auth_session Unable to establish session\n");
  EXPECT_EQ(session.state, kAbortSent);
  EXPECT_EQ(session.end, SessionEnd::kStatus);
  EXPECT_EQ(session.end_status, 0x0d);
}

// Runs each Session test twice, named InProcess and Served after the parameter.
INSTANTIATE_TEST_SUITE_P(Ports, Session, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Served" : "InProcess";
                         });

}  // namespace
}  // namespace kvx
