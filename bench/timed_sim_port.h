// The virtual board timed: the CPU time its calls take on the calling threads' clocks, which a
// real board spends on its own, so a benchmark can report the tool's share without it.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "channel/driver_port.h"
#include "channel/sim/sim_port.h"

namespace kvx_bench {

inline uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// CPU time spent inside the virtual board, on every thread.
inline std::atomic<uint64_t> board_cpu_ns{0};

/// The virtual board, adding up the CPU time its calls take.
class TimedSimPort final : public kvx::DriverPort {
 public:
  explicit TimedSimPort(const kvx::SimPortOptions& options) : sim_(options) {}

 private:
  template <typename Call>
  auto timed(Call call) {
    const uint64_t start = thread_cpu_ns();
    auto result = call();
    board_cpu_ns += thread_cpu_ns() - start;
    return result;
  }
  uint32_t do_version() override {
    return timed([&] { return sim_.version(); });
  }
  int do_i2c_transaction(kvx::PassThroughIn request, kvx::PassThroughOut response,
                         uint32_t* returned) override {
    return timed([&] { return sim_.i2c_transaction(request, response, returned); });
  }
  kvx::ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                     std::string* error) override {
    return timed([&] { return sim_.lock_exchange(enclosure, timeout_ms, error); });
  }
  void do_unlock_exchange(uint8_t enclosure) override {
    (void)timed([&] {
      sim_.unlock_exchange(enclosure);
      return 0;
    });
  }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return timed([&] { return sim_.enclosure_count(controller); });
  }
  void do_sleep_ms(uint32_t ms) override { sim_.sleep_ms(ms); }
  kvx::SimPort sim_;
};

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace kvx_bench
