// Metrics of a virtual rack with every pause real, boards side by side: one board alone, then a
// rack of N boards, each run repeated. For each: wall time (min and median), its ratio to one
// board alone, and the process's CPU time (user + system) as a share of the wall time, in all and
// without the virtual board's own work (the time its calls take on the threads' CPU clocks),
// which a real board does on its own.
//
//   build/bench/kvx_metrics_bench [N] [--runs R] [--dir DIR]    (default N: 32, R: 5)

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "frontend/metrics_front_end.h"
#include "platform/console.h"
#include "timed_sim_port.h"

namespace {

using kvx_bench::board_cpu_ns;
using kvx_bench::cpu_seconds;
using kvx_bench::TimedSimPort;

struct Figures {
  int exit = -1;
  double wall = 0;
  double cpu = 0;
  double board_cpu = 0;  // of `cpu`, the virtual board's
};

Figures metrics_run(kvx::Console& console, const std::filesystem::path& dir,
                    const kvx::SimPortOptions& options) {
  kvx::MetricsOptions metrics;
  metrics.output = (dir / "kvx.prom").string();
  const double cpu_before = cpu_seconds();
  board_cpu_ns = 0;
  const auto start = std::chrono::steady_clock::now();
  Figures f;
  f.exit = kvx::metrics_front_end(console, metrics, [&options](kvx::Console&) {
    return std::make_unique<TimedSimPort>(options);
  });
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = cpu_seconds() - cpu_before;
  f.board_cpu = static_cast<double>(board_cpu_ns.load()) / 1e9;
  return f;
}

// Each board's runs: made once (its state), then measured `runs` times.
std::vector<Figures> measure(kvx::Console& console, const std::filesystem::path& dir,
                             uint32_t boards, int runs) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const kvx::SimPortOptions options{.dir = (dir / "set").string(), .boards = boards, .timing = {}};
  (void)metrics_run(console, dir, options);
  std::vector<Figures> all;
  for (int i = 0; i < runs; ++i) all.push_back(metrics_run(console, dir, options));
  return all;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rack = kvx::kMaxBoards;
  int runs = 5;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvx-metrics-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (word == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      const long n = std::strtol(argv[i], nullptr, 10);
      if (n < 2 || n > static_cast<long>(kvx::kMaxBoards)) {
        std::fprintf(stderr, "rack sizes go from 2 to %u boards\n", kvx::kMaxBoards);
        return 1;
      }
      rack = static_cast<uint32_t>(n);
    }
  }
  FILE* sink = std::fopen("/dev/null", "w");
  kvx::Console console(nullptr, sink);

  std::vector<std::pair<uint32_t, std::vector<Figures>>> sets;
  sets.emplace_back(1, measure(console, dir / "one", 1, runs));
  sets.emplace_back(rack, measure(console, dir / "rack", rack, runs));
  std::filesystem::remove_all(dir);
  std::fclose(sink);

  std::vector<double> alone;
  for (const Figures& f : sets.front().second) alone.push_back(f.wall);
  const double alone_min = *std::min_element(alone.begin(), alone.end());
  const double alone_median = median(alone);
  std::printf("%d runs each\n", runs);
  std::printf(
      "boards  exit  wall s min  median  x alone min  median  CPU %% of wall min  median  "
      "tool CPU %% min  median\n");
  int worst = 0;
  for (const auto& [n, figures] : sets) {
    std::vector<double> wall, cpu, tool;
    int status = 0;
    for (const Figures& f : figures) {
      wall.push_back(f.wall);
      cpu.push_back(100.0 * f.cpu / f.wall);
      tool.push_back(100.0 * (f.cpu - f.board_cpu) / f.wall);
      if (f.exit != 0) status = f.exit;
    }
    if (status != 0) worst = status;
    std::printf("%6u  %4d  %10.3f  %6.3f  %11.3f  %6.3f  %17.2f  %6.2f  %14.2f  %6.2f\n", n, status,
                *std::min_element(wall.begin(), wall.end()), median(wall),
                *std::min_element(wall.begin(), wall.end()) / alone_min,
                median(wall) / alone_median, *std::min_element(cpu.begin(), cpu.end()), median(cpu),
                *std::min_element(tool.begin(), tool.end()), median(tool));
  }
  return worst;
}
