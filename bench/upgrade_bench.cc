// One board upgraded on the in-process virtual board with every pause real: wall time against
// the sum of the settle delays and pauses the run asks for. The protocol's own time is the
// floor; what the tool and the board add on top is the overhead reported.
//
//   build/bench/kvx_upgrade_bench [DIR]    (takes about two minutes)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "frontend/upgrade_front_end.h"
#include "platform/console.h"

namespace {

/// The virtual board with real pauses, adding up what was asked for.
class PauseCountingPort final : public kvx::DriverPort {
 public:
  explicit PauseCountingPort(const std::string& dir)
      : sim_({.dir = dir, .boards = 1, .timing = {}}) {}
  uint64_t asked_ms = 0;

 private:
  uint32_t do_version() override { return sim_.version(); }
  int do_i2c_transaction(kvx::PassThroughIn request, kvx::PassThroughOut response,
                         uint32_t* returned) override {
    return sim_.i2c_transaction(request, response, returned);
  }
  kvx::ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                     std::string* error) override {
    return sim_.lock_exchange(enclosure, timeout_ms, error);
  }
  void do_unlock_exchange(uint8_t enclosure) override { sim_.unlock_exchange(enclosure); }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return sim_.enclosure_count(controller);
  }
  void do_sleep_ms(uint32_t ms) override {
    asked_ms += ms;
    sim_.sleep_ms(ms);
  }
  kvx::SimPort sim_;
};

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string images = std::string(KVX_EMBED_DIR) + "/";
  const std::vector<uint8_t> aprom = read_all(images + "aprom.bin");
  const std::vector<uint8_t> dataflash = read_all(images + "dataflash.bin");
  if (aprom.empty() || dataflash.empty()) {
    std::fprintf(stderr, "images missing in %s\n", images.c_str());
    return 1;
  }
  const std::filesystem::path dir =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "kvx-upgrade-bench";
  std::filesystem::remove_all(dir);

  PauseCountingPort port(dir.string());
  FILE* sink = std::fopen("/dev/null", "w");
  kvx::Console console(sink, nullptr);
  kvx::Board board(&port, console);
  kvx::UpgradeRunState run_state;
  char name[] = "kvx_upgrade";
  char* args[] = {name, nullptr};
  const auto start = std::chrono::steady_clock::now();
  const int result = kvx::upgrade_exit_status(
      run_state, kvx::upgrade_front_end(board, run_state, 1, args, {aprom, dataflash}));
  const auto stop = std::chrono::steady_clock::now();
  std::fclose(sink);

  const double wall_ms = std::chrono::duration<double, std::milli>(stop - start).count();
  const double asked = static_cast<double>(port.asked_ms);
  std::printf("one-board upgrade: exit %d\n", result);
  std::printf("wall time        %10.1f ms\n", wall_ms);
  std::printf("prescribed pauses %9.1f ms\n", asked);
  std::printf("wall / prescribed %9.4f  (overhead %.2f%%)\n", wall_ms / asked,
              (wall_ms / asked - 1.0) * 100.0);
  return result;
}
