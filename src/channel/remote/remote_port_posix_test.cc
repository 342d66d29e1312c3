// The remote port's exchange lock files, in the private runtime directory of a POSIX user.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "channel/remote/remote_port.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    EXPECT_TRUE(platform_set_setting(name, value.c_str()));
  }
  ~ScopedEnv() { EXPECT_TRUE(platform_set_setting(name_, had_ ? old_.c_str() : nullptr)); }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class RemotePortLock : public ::testing::Test {
 protected:
  RemotePortOptions options() const {
    RemotePortOptions o;
    o.unix_path = tmp_.path() + "/peer.sock";
    o.timing.fast = true;
    return o;
  }
  RemotePort port() { return RemotePort(options()); }
  kvx::testing::TempDir tmp_;
};

TEST_F(RemotePortLock, ExchangeLock_IsPerPeerAndBoard_InAPrivateDirectory) {
  const std::string runtime = tmp_.path() + "/run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime);
  RemotePort a = port();
  RemotePort b = port();
  RemotePortOptions elsewhere = options();
  elsewhere.unix_path += "2";
  RemotePort c(elsewhere);
  std::string error;
  ASSERT_EQ(a.lock_exchange(0, 0, &error), ExchangeLock::kHeld) << error;
  EXPECT_EQ(b.lock_exchange(0, 0, &error), ExchangeLock::kBusy);
  EXPECT_EQ(b.lock_exchange(1, 0, &error), ExchangeLock::kHeld);  // another board overlaps
  EXPECT_EQ(c.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // another peer too
  a.unlock_exchange(0);
  EXPECT_EQ(b.lock_exchange(0, 0, &error), ExchangeLock::kHeld);

  struct stat st {};
  ASSERT_EQ(stat((runtime + "/kvx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RemotePortOptions unlocked = options();
  unlocked.timing.exchange_lock = false;
  RemotePort d(unlocked);
  EXPECT_EQ(d.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // the test switch
}

}  // namespace
}  // namespace kvx
