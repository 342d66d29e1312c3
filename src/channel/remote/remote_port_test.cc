#include "channel/remote/remote_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using Bytes = std::vector<uint8_t>;

// One scripted step of the peer: read a request of `request_size` bytes, answer `reply`, and
// perhaps hang up afterwards (the next step then waits for a new connection).
struct Step {
  size_t request_size;
  Bytes reply;
  bool hang_up = false;
};

enum class Transport { kUnix, kTcp };

// A peer of the wire protocol that plays a script and records what it received. Over TCP it
// listens on a loopback port of the system's choice.
class FakePeer {
 public:
  FakePeer(Transport transport, const std::string& path) {
    std::string error;
    EXPECT_TRUE(transport == Transport::kUnix ? listener_.listen_unix(path, &error)
                                              : listener_.listen_tcp_loopback(0, &error))
        << error;
  }
  uint16_t port() const { return listener_.port(); }
  // Waits for the next client (the listener never blocks).
  bool accept(StreamSocket* s) {
    std::string error;
    PollEntry entry{listener_.fd(), true, false};
    while (wait_ready(std::span(&entry, 1), kNoTimeout)) {
      if (listener_.accept(s, &error) == Accept::kOk) return true;
    }
    return false;
  }
  void play(std::vector<Step> steps) {
    thread_ = std::thread([this, steps = std::move(steps)] {
      StreamSocket s;
      std::string error;
      for (const Step& step : steps) {
        if (!s.connected() && !accept(&s)) return;
        Bytes in(step.request_size);
        if (s.read_exact(in) != SocketRead::kOk) return;
        received_.push_back(in);
        if (!s.write_all(step.reply)) return;
        if (step.hang_up) {
          s.close();
          hung_up_.notify();
        }
      }
      // The connection stays open until the test is done with the peer.
      PollEntry entry{done_.fd(), true, false};
      (void)wait_ready(std::span(&entry, 1), kNoTimeout);
    });
  }
  // Waits until the peer has hung up once.
  void wait_hung_up() {
    PollEntry entry{hung_up_.fd(), true, false};
    (void)wait_ready(std::span(&entry, 1), kNoTimeout);
  }
  const std::vector<Bytes>& received() {
    done_.notify();
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  ~FakePeer() {
    done_.notify();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Listener listener_;
  Wakeup done_;
  Wakeup hung_up_;
  std::thread thread_;
  std::vector<Bytes> received_;
};

Bytes le(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

Bytes with_buffer(Bytes head, const std::array<uint8_t, kPassThroughSize>& buffer) {
  head.insert(head.end(), buffer.begin(), buffer.end());
  return head;
}

class RemotePortTest : public ::testing::Test {
 protected:
  kvx::testing::ConsoleCapture console;
  std::string path() const { return tmp_.path() + "/peer.sock"; }
  RemotePortOptions options() const {
    RemotePortOptions o;
    o.unix_path = path();
    o.timing.fast = true;
    return o;
  }
  RemotePort port() { return RemotePort(options(), console); }
  kvx::testing::TempDir tmp_;
};

// The wire exchanges, over each transport this system has.
class RemoteWireTest : public RemotePortTest, public ::testing::WithParamInterface<Transport> {
 protected:
  // Starts the peer (before the port is made: a TCP port is only known then).
  FakePeer& listen() { return peer_.emplace(GetParam(), path()); }
  RemotePortOptions options() const {
    RemotePortOptions o = RemotePortTest::options();
    if (GetParam() == Transport::kTcp) {
      o.unix_path.clear();
      o.host = "127.0.0.1";
      o.port = peer_ ? peer_->port() : 1;  // without a peer: a port where nothing listens
    }
    return o;
  }
  RemotePort port() { return RemotePort(options(), console); }
  // The peer's address as the port names it in its messages.
  std::string peer_name() const {
    const RemotePortOptions o = options();
    return o.unix_path.empty() ? "tcp:" + o.host + ":" + std::to_string(o.port)
                               : "unix:" + o.unix_path;
  }

 private:
  std::optional<FakePeer> peer_;
};

std::vector<Transport> transports() {
  if (kUnixSockets) return {Transport::kUnix, Transport::kTcp};
  return {Transport::kTcp};
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteWireTest, ::testing::ValuesIn(transports()),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                           return param.param == Transport::kUnix ? "Unix" : "Tcp";
                         });

TEST_P(RemoteWireTest, Requests_AreLaidOutByteForByte) {
  std::array<uint8_t, kPassThroughSize> request{};
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
  std::array<uint8_t, kPassThroughSize> answer{};
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(255 - i);

  FakePeer& peer = listen();
  peer.play({
      {8, le({0, 0x01021D00})},
      {8, le({0, 3})},
      {8 + 255, with_buffer(le({0, 64}), answer)},
  });
  RemotePort remote = port();
  EXPECT_EQ(remote.version(), 0x01021D00u);
  EXPECT_EQ(remote.enclosure_count(7), 3u);
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 0;
  EXPECT_EQ(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(returned, 64u);
  EXPECT_EQ(response, answer);

  const std::vector<Bytes>& got = peer.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Bytes{'V', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(got[1], (Bytes{'N', 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(got[2], with_buffer(Bytes{'T', 0, 0, 0, 0, 0, 0, 0}, request));
}

TEST_P(RemoteWireTest, PeerResults_ArePassedOn) {
  std::array<uint8_t, kPassThroughSize> full{};
  full.fill(0x5A);
  FakePeer& peer = listen();
  peer.play({
      {8 + 255, with_buffer(le({0xFFFFFFFF, 0}), full)},  // failed transaction
      {8 + 255, with_buffer(le({0, 300}), full)},         // count above the buffer: clamped
      {8, le({0, 0xFFFFFFFF})},                           // count query failed
      {8, le({1, 0x01021D00})},                           // version with a failing result
  });
  RemotePort remote = port();
  std::array<uint8_t, kPassThroughSize> request{};
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 99;
  EXPECT_NE(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(returned, 255u);
  EXPECT_EQ(remote.enclosure_count(0), 0xFFFFFFFFu);
  EXPECT_EQ(remote.version(), 0u);
}

TEST_P(RemoteWireTest, UnreachablePeer_IsAnUnreachableDriver_AndSaysWhyOnce) {
  RemotePort remote = port();  // nobody listens
  EXPECT_EQ(remote.version(), 0u);
  EXPECT_EQ(remote.enclosure_count(0), 0xFFFFFFFFu);
  std::array<uint8_t, kPassThroughSize> request{};
  std::array<uint8_t, kPassThroughSize> response;
  response.fill(0xEE);
  uint32_t returned = 99;
  EXPECT_NE(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(response, (std::array<uint8_t, kPassThroughSize>{}));
  // One line with the system's reason, on standard error only.
  const RemotePortOptions o = options();
  const std::string where = o.unix_path.empty() ? "127.0.0.1:1" : o.unix_path;
  const std::string err = console.take_err();
  EXPECT_EQ(err.rfind("cannot reach the remote peer: " + where + ": ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(console.take_out(), "");
}

TEST_P(RemoteWireTest, PeerThatClosesAtOnce_IsReported) {
  FakePeer& peer = listen();
  peer.play({{8, {}, true}});  // takes the request and closes without an answer
  RemotePort remote = port();
  EXPECT_EQ(remote.version(), 0u);
  EXPECT_EQ(console.take_err(), "remote peer " + peer_name() + " closed the connection\n");
}

// A server drops clients that stay quiet too long; the next request goes over a new connection
// instead of failing on the dead one.
TEST_P(RemoteWireTest, ConnectionClosedWhileIdle_IsMadeAgainBeforeTheNextRequest) {
  FakePeer& peer = listen();
  peer.play({
      {8, le({0, 0x01021D00}), true},
      {8, le({0, 2})},
  });
  RemotePort remote = port();
  EXPECT_EQ(remote.version(), 0x01021D00u);
  peer.wait_hung_up();
  EXPECT_EQ(remote.enclosure_count(0), 2u);
  EXPECT_EQ(peer.received().size(), 2u);
  EXPECT_EQ(console.take_err(), "");
}

TEST_P(RemoteWireTest, PeerThatDrops_FailsThatCall_AndIsReconnected) {
  std::array<uint8_t, kPassThroughSize> answer{};
  answer[0] = 0x42;
  FakePeer& peer = listen();
  peer.play({
      {8, Bytes{0, 0, 0}, true},  // hangs up in the middle of its answer
      {8 + 255, with_buffer(le({0, 64}), answer)},
  });
  RemotePort remote = port();
  EXPECT_EQ(remote.version(), 0u);
  std::array<uint8_t, kPassThroughSize> request{};
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 0;
  EXPECT_EQ(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(response[0], 0x42);
  EXPECT_EQ(peer.received().size(), 2u);
}

TEST_P(RemoteWireTest, PeerThatNeverAnswers_TimesOut_AndIsNotWaitedForAgain) {
  FakePeer& peer = listen();
  peer.play({{8, {}}});  // takes the request, answers nothing, keeps the connection
  RemotePortOptions o = options();
  o.timeout_ms = 50;
  RemotePort remote(o, console);
  EXPECT_EQ(remote.version(), 0u);
  EXPECT_EQ(console.take_err(), "remote peer " + peer_name() + " did not answer within 50 ms\n");
  std::array<uint8_t, kPassThroughSize> request{};
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 0;
  EXPECT_NE(remote.i2c_transaction(request, response, &returned), 0);
  EXPECT_EQ(peer.received().size(), 1u);
}

}  // namespace
}  // namespace kvx
