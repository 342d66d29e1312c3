#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channel/remote/remote_port.h"
#include "support/console_capture.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using kvx::testing::TempDir;

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Ports whose locks live in a runtime directory of the test's own.
class RemotePortLock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(runtime().c_str(), 0700), 0); }
  std::string runtime() const { return tmp_.path() + "/run"; }
  static RemotePortOptions unix_peer(const std::string& path) {
    RemotePortOptions o;
    o.unix_path = path;
    o.timing.fast = true;
    return o;
  }
  static RemotePortOptions tcp_peer(const std::string& host, uint16_t port) {
    RemotePortOptions o;
    o.host = host;
    o.port = port;
    o.timing.fast = true;
    return o;
  }
  // Whether a port spelled `other` is kept out of board 0 while `first` holds it.
  bool excluded(const RemotePortOptions& first, const RemotePortOptions& other) {
    RemotePort a(first, console);
    RemotePort b(other, console);
    std::string error;
    EXPECT_EQ(a.lock_exchange(0, 0, &error), ExchangeLock::kHeld) << error;
    return b.lock_exchange(0, 0, &error) == ExchangeLock::kBusy;
  }

  testing::ConsoleCapture console;
  TempDir tmp_;
  ScopedEnv env_{"XDG_RUNTIME_DIR", tmp_.path() + "/run"};
};

TEST_F(RemotePortLock, UnixSocket_IsLockedAsTheFileReached_HoweverSpelled) {
  Listener peer;
  Listener other;
  std::string error;
  ASSERT_TRUE(peer.listen_unix(tmp_.file("peer.sock"), &error)) << error;
  ASSERT_TRUE(other.listen_unix(tmp_.file("other.sock"), &error)) << error;
  ASSERT_EQ(symlink(tmp_.file("peer.sock").c_str(), tmp_.file("link").c_str()), 0);
  const RemotePortOptions plain = unix_peer(tmp_.file("peer.sock"));
  for (const std::string& spelling :
       {tmp_.path() + "//peer.sock", tmp_.path() + "/./peer.sock", tmp_.file("link")}) {
    EXPECT_TRUE(excluded(plain, unix_peer(spelling))) << spelling;
  }
  EXPECT_FALSE(excluded(plain, unix_peer(tmp_.file("other.sock"))));

  RemotePort a(plain, console);
  RemotePort b(plain, console);
  ASSERT_EQ(a.lock_exchange(0, 0, &error), ExchangeLock::kHeld) << error;
  EXPECT_EQ(b.lock_exchange(1, 0, &error), ExchangeLock::kHeld);  // another board overlaps
  struct stat st {};
  ASSERT_EQ(stat((runtime() + "/kvx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RemotePortOptions unlocked = plain;
  unlocked.timing.exchange_lock = false;
  RemotePort c(unlocked, console);
  EXPECT_EQ(c.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // the test switch
}

TEST_F(RemotePortLock, TcpPeer_IsLockedAsTheAddressReached_ByNameOrNumber) {
  Listener peer;
  Listener other;
  std::string error;
  ASSERT_TRUE(peer.listen_tcp_loopback(0, &error)) << error;
  ASSERT_TRUE(other.listen_tcp_loopback(0, &error)) << error;
  EXPECT_TRUE(excluded(tcp_peer("127.0.0.1", peer.port()),
                       tcp_peer(kvx::testing::loopback_alias(peer.port()), peer.port())));
  EXPECT_FALSE(excluded(tcp_peer("127.0.0.1", peer.port()), tcp_peer("127.0.0.1", other.port())));
}

// An IPv6 peer is keyed by its numeric address however written, and an IPv4 server reached over
// IPv6 as the IPv4 address it is.
TEST_F(RemotePortLock, TcpPeer_OverIpv6_IsLockedAsTheAddressReached) {
  Listener v4;
  std::string error;
  ASSERT_TRUE(v4.listen_tcp_loopback(0, &error)) << error;
  EXPECT_TRUE(excluded(tcp_peer("127.0.0.1", v4.port()), tcp_peer("::ffff:127.0.0.1", v4.port())));

  UniqueFd v6(socket(AF_INET6, SOCK_STREAM, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof(address);
  if (!v6.valid() || bind(v6.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(v6.get(), 8) != 0 ||
      getsockname(v6.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const uint16_t port = ntohs(address.sin6_port);
  EXPECT_TRUE(excluded(tcp_peer("::1", port), tcp_peer("0:0::0:1", port)));
  EXPECT_FALSE(excluded(tcp_peer("::1", port), tcp_peer("127.0.0.1", v4.port())));
}

// Lock files are named for peers, which come and go: the ones nobody held for long are removed
// when a port takes its first lock.
TEST_F(RemotePortLock, StaleLockFiles_AreRemoved) {
  Listener peer;
  std::string error;
  ASSERT_TRUE(peer.listen_unix(tmp_.file("peer.sock"), &error)) << error;
  ASSERT_EQ(mkdir((runtime() + "/kvx").c_str(), 0700), 0);
  const std::string stale = runtime() + "/kvx/remote-0123456789abcdef-0.lock";
  const std::string fresh = runtime() + "/kvx/remote-0123456789abcdef-1.lock";
  testing::write_file(stale, "");
  testing::write_file(fresh, "");
  const timeval hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(stale.c_str(), hour_ago), 0);
  RemotePort port(unix_peer(tmp_.file("peer.sock")), console);
  ASSERT_EQ(port.lock_exchange(0, 0, &error), ExchangeLock::kHeld) << error;
  EXPECT_FALSE(testing::file_exists(stale));
  EXPECT_TRUE(testing::file_exists(fresh));
}

// Looking through the lock folder costs every command; it is looked through once per interval,
// for all processes together, as the marker's age tells.
TEST_F(RemotePortLock, StaleLockFiles_AreLookedForOncePerInterval) {
  Listener peer;
  std::string error;
  ASSERT_TRUE(peer.listen_unix(tmp_.file("peer.sock"), &error)) << error;
  const timeval hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  const auto stale_file = [&] {
    const std::string stale = runtime() + "/kvx/remote-0123456789abcdef-0.lock";
    testing::write_file(stale, "");
    EXPECT_EQ(utimes(stale.c_str(), hour_ago), 0);
    return stale;
  };
  const auto first_lock = [&] {
    RemotePort port(unix_peer(tmp_.file("peer.sock")), console);
    EXPECT_EQ(port.lock_exchange(1, 0, &error), ExchangeLock::kHeld) << error;
  };
  first_lock();  // a fresh folder: swept, and the marker made
  const std::string marker = runtime() + "/kvx/" + kLockSweepMarker;
  ASSERT_TRUE(testing::file_exists(marker));
  const std::string stale = stale_file();
  first_lock();
  EXPECT_TRUE(testing::file_exists(stale));
  ASSERT_EQ(utimes(marker.c_str(), hour_ago), 0);
  first_lock();
  EXPECT_FALSE(testing::file_exists(stale));
}

// A server too busy to take connections leaves the port's connect waiting: the port waits out its
// timeout once, not again for each later call.
TEST(RemotePortConnect, PeerWithAFullQueue_IsWaitedForOnce) {
  TempDir tmp;
  Listener listener;
  std::string error;
  ASSERT_TRUE(listener.listen_unix(tmp.file("peer.sock"), &error)) << error;
  std::vector<std::unique_ptr<StreamSocket>> queued;
  for (bool full = false; !full && queued.size() < 1000;) {
    queued.push_back(std::make_unique<StreamSocket>());
    ASSERT_TRUE(connect_unix(tmp.file("peer.sock"), queued.back().get(), &error, 1, &full) || full)
        << error;
  }
  RemotePortOptions o;
  o.unix_path = tmp.file("peer.sock");
  o.timeout_ms = 50;
  testing::ConsoleCapture console;
  RemotePort remote(o, console);
  EXPECT_EQ(remote.version(), 0u);
  EXPECT_EQ(console.take_err(),
            "remote peer unix:" + tmp.file("peer.sock") + " did not answer within 50 ms\n");

  // With room in the queue again, a port that tried once more would now be queued there.
  StreamSocket taken;
  while (listener.accept(&taken, &error) == Accept::kOk) {
  }
  EXPECT_EQ(remote.enclosure_count(0), 0xFFFFFFFFu);
  EXPECT_EQ(listener.accept(&taken, &error), Accept::kNone);
  EXPECT_EQ(console.take_err(), "");
}

}  // namespace
}  // namespace kvx
