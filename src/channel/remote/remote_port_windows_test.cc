#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channel/remote/remote_port.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// Points the user's temporary directory (where the locks live here) somewhere else for one test.
class ScopedTemp {
 public:
  explicit ScopedTemp(const std::string& dir) {
    std::vector<char> old(GetEnvironmentVariableA("TMP", nullptr, 0));
    had_ = !old.empty() && GetEnvironmentVariableA("TMP", old.data(), old.size()) > 0;
    if (had_) old_ = old.data();
    EXPECT_TRUE(SetEnvironmentVariableA("TMP", dir.c_str()));
  }
  ~ScopedTemp() { SetEnvironmentVariableA("TMP", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::string old_;
};

// The lock is the TCP peer reached, by name or number; another board or peer has its own.
TEST(RemotePortLock, ExchangeLock_IsPerPeerAndBoard_InTheUsersTemporaryDirectory) {
  kvx::testing::TempDir tmp;
  ScopedTemp temp(tmp.path());
  Listener peer;
  Listener other;
  std::string error;
  ASSERT_TRUE(peer.listen_tcp_loopback(0, &error)) << error;
  ASSERT_TRUE(other.listen_tcp_loopback(0, &error)) << error;
  RemotePortOptions options;
  options.host = "127.0.0.1";
  options.port = peer.port();
  options.timing.fast = true;
  RemotePortOptions by_name = options;
  by_name.host = kvx::testing::loopback_alias(peer.port());
  RemotePortOptions elsewhere = options;
  elsewhere.port = other.port();
  Console console;
  RemotePort a(options, console);
  RemotePort b(by_name, console);
  RemotePort c(elsewhere, console);
  ASSERT_EQ(a.lock_exchange(0, 0, &error), ExchangeLock::kHeld) << error;
  EXPECT_EQ(b.lock_exchange(0, 0, &error), ExchangeLock::kBusy);
  EXPECT_EQ(b.lock_exchange(1, 0, &error), ExchangeLock::kHeld);  // another board overlaps
  EXPECT_EQ(c.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // another peer too
  a.unlock_exchange(0);
  EXPECT_EQ(b.lock_exchange(0, 0, &error), ExchangeLock::kHeld);

  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "/kvx"));
  RemotePortOptions unlocked = options;
  unlocked.timing.exchange_lock = false;
  RemotePort d(unlocked, console);
  EXPECT_EQ(d.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // the test switch
}

}  // namespace
}  // namespace kvx
