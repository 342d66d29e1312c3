// A rack upgraded on the in-process virtual board with every pause real: one board alone, then
// racks of N boards side by side (--parallel), each from a fresh set. For each run: the wall time,
// its ratio to one board alone, and the process's CPU time (user + system) as a share of the wall
// time, in all and without the virtual board's own work (the time its calls take on the
// threads' CPU clocks), which a real board does on its own. With --pause every pause takes MS
// milliseconds instead of its own length (a shorter run whose exchanges weigh more).
//
//   build/bench/kvx_rack_bench [N ...] [--dir DIR] [--pause MS]
//   (default N: 8; each run about two minutes with real pauses)

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "frontend/upgrade_front_end.h"
#include "platform/console.h"
#include "timed_sim_port.h"

namespace {

using kvx_bench::board_cpu_ns;
using kvx_bench::cpu_seconds;
using kvx_bench::TimedSimPort;

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Figures {
  int exit = -1;
  double wall = 0;
  double cpu = 0;
  double board_cpu = 0;  // of `cpu`, the virtual board's
};

Figures upgrade_rack(kvx::Console& console, const std::filesystem::path& dir, uint32_t boards,
                     const kvx::UpgradeImages& images, int32_t pause_ms) {
  std::filesystem::remove_all(dir);
  const kvx::SimPortOptions options{
      .dir = dir.string(), .boards = boards, .timing = {.pause_ms = pause_ms}};
  TimedSimPort port(options);
  kvx::Board board(&port, console);
  kvx::UpgradeRunState run_state;
  kvx::UpgradeOptions rack;
  if (boards > 1) {
    rack.rack = true;
    rack.at_once = kvx::kAllAtOnce;
  }
  char name[] = "kvx_upgrade";
  char* args[] = {name, nullptr};
  const double cpu_before = cpu_seconds();
  board_cpu_ns = 0;
  const auto start = std::chrono::steady_clock::now();
  Figures f;
  f.exit = kvx::upgrade_exit_status(
      run_state,
      kvx::upgrade_front_end(board, run_state, 1, args, images, rack, [&options](kvx::Console&) {
        return std::make_unique<TimedSimPort>(options);
      }));
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = cpu_seconds() - cpu_before;
  f.board_cpu = static_cast<double>(board_cpu_ns.load()) / 1e9;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> racks;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvx-rack-bench";
  int32_t pause_ms = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::string(argv[i]) == "--pause" && i + 1 < argc) {
      const long ms = std::strtol(argv[++i], nullptr, 10);
      if (ms < 0 || ms > 60000) {
        std::fprintf(stderr, "--pause goes from 0 to 60000 ms\n");
        return 1;
      }
      pause_ms = static_cast<int32_t>(ms);
    } else {
      const long n = std::strtol(argv[i], nullptr, 10);
      if (n < 2 || n > static_cast<long>(kvx::kMaxBoards)) {
        std::fprintf(stderr, "rack sizes go from 2 to %u boards\n", kvx::kMaxBoards);
        return 1;
      }
      racks.push_back(static_cast<uint32_t>(n));
    }
  }
  if (racks.empty()) racks.push_back(8);

  const std::string images_dir = std::string(KVX_EMBED_DIR) + "/";
  const std::vector<uint8_t> aprom = read_all(images_dir + "aprom.bin");
  const std::vector<uint8_t> dataflash = read_all(images_dir + "dataflash.bin");
  if (aprom.empty() || dataflash.empty()) {
    std::fprintf(stderr, "images missing in %s\n", images_dir.c_str());
    return 1;
  }
  const kvx::UpgradeImages images{aprom, dataflash};

  FILE* sink = std::fopen("/dev/null", "w");
  kvx::Console console(sink, sink);
  console.set_error_terminal(kvx::TerminalOverride::kNotTerminal);

  std::vector<std::pair<uint32_t, Figures>> runs;
  runs.emplace_back(1, upgrade_rack(console, dir, 1, images, pause_ms));
  for (uint32_t n : racks) runs.emplace_back(n, upgrade_rack(console, dir, n, images, pause_ms));
  std::filesystem::remove_all(dir);
  std::fclose(sink);

  const double alone = runs.front().second.wall;
  std::printf(
      "boards  exit   wall s  x alone  one after another s (n x alone)  CPU s  %% of wall  "
      "tool CPU s  %% of wall\n");
  int worst = 0;
  for (const auto& [n, f] : runs) {
    const double tool = f.cpu - f.board_cpu;
    std::printf("%6u  %4d  %7.1f  %7.3f  %31.1f  %5.2f  %9.2f  %10.2f  %9.2f\n", n, f.exit, f.wall,
                f.wall / alone, n * alone, f.cpu, 100.0 * f.cpu / f.wall, tool,
                100.0 * tool / f.wall);
    if (f.exit != 0) worst = f.exit;
  }
  return worst;
}
