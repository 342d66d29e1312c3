// The virtual board's fault plan reader; a plan that was read is applied to a few exchanges.

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sim/fault_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::sim::FaultPlan plan;
  std::string error;
  if (!kvx::sim::parse_fault_plan(std::string_view(reinterpret_cast<const char*>(data), size),
                                  &plan, &error))
    return 0;
  kvx::sim::FaultCounters counters;
  for (uint8_t board = 0; board < 2; ++board) {
    for (const uint8_t code : {0x00, 0x15, 0xB1, 0xE3})
      (void)counters.on_exchange(plan, board, 0, code);
  }
  (void)kvx::sim::planned_version(plan, 1);
  (void)kvx::sim::planned_count_failure(plan);
  return 0;
}
