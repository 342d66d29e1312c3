#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "channel/remote/remote_port.h"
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

TEST(RemotePortLock, ExchangeLock_IsPerPeerAndBoard_InAPrivateDirectory) {
  kvx::testing::TempDir tmp;
  const std::string runtime = tmp.path() + "/run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime);
  RemotePortOptions options;
  options.unix_path = tmp.path() + "/peer.sock";
  options.timing.fast = true;
  RemotePort a(options);
  RemotePort b(options);
  RemotePortOptions elsewhere = options;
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
  RemotePortOptions unlocked = options;
  unlocked.timing.exchange_lock = false;
  RemotePort d(unlocked);
  EXPECT_EQ(d.lock_exchange(0, 0, &error), ExchangeLock::kHeld);  // the test switch
}

}  // namespace
}  // namespace kvx
