// What one MCU exchange costs the tool against the in-process virtual board (the board's lock taken
// and its answer stored per exchange, its files read again only when another process changed
// them), and the image sums the firmware and data flash transfers take.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "channel/device_channel.h"
#include "channel/sim/sim_port.h"
#include "platform/console.h"
#include "protocol/executor.h"
#include "protocol/frame.h"

namespace {

void BM_DeviceIdExchange(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "kvx-bench-board";
  std::filesystem::remove_all(dir);
  kvx::SimPort port({.dir = dir.string(), .timing = {.fast = true}});
  FILE* sink = std::fopen("/dev/null", "w");
  kvx::Console console(sink, nullptr);
  kvx::BoardLink link(&port, console);
  uint32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvx::query_device_id(link, id));
  }
  std::fclose(sink);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DeviceIdExchange)->Unit(benchmark::kMicrosecond);

void BM_ImageChecksum(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(kvx::frame_checksum(image));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImageChecksum)->Arg(10804)->Arg(524288);

}  // namespace
