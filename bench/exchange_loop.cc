// N device ID exchanges against the in-process virtual board in a plain loop, for what one costs
// seen from outside: `strace -c -f` or `perf stat` of a run with N and of one with 0 tell the
// system calls of one exchange. Prints the process's CPU time per exchange.
//
//   build/bench/kvx_exchange_loop [N] [--dir DIR]    (default N: 10000)

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "platform/console.h"
#include "protocol/executor.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  long n = 10000;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvx-exchange-loop";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      n = std::strtol(argv[i], nullptr, 10);
      if (n < 0) {
        std::fprintf(stderr, "the count must be 0 or more\n");
        return 1;
      }
    }
  }
  std::filesystem::remove_all(dir);
  FILE* sink = std::fopen("/dev/null", "w");
  kvx::Console console(sink, nullptr);
  int failed = 0;
  double cpu = 0;
  {
    kvx::SimPort port({.dir = dir.string(), .timing = {.fast = true}});
    kvx::BoardLink link(&port, console);
    uint32_t id = 0;
    // The set is made by the first exchange: only the ones after it are timed.
    failed += kvx::query_device_id(link, id) != 0;
    const double before = cpu_seconds();
    for (long i = 0; i < n; ++i) failed += kvx::query_device_id(link, id) != 0;
    cpu = cpu_seconds() - before;
  }
  std::fclose(sink);
  std::filesystem::remove_all(dir);
  std::printf("%ld exchanges, %d failed, %.1f us CPU each\n", n, failed,
              n > 0 ? cpu * 1e6 / static_cast<double>(n) : 0.0);
  return failed == 0 ? 0 : 1;
}
