#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/board_health.h"
#include "frontend/rack_upgrade.h"
#include "platform/console.h"

namespace kvx {

/// Exit statuses of kvx_metrics.
inline constexpr int kMetricsExitDone = 0;       // written; every board answered
inline constexpr int kMetricsExitFailed = 1;     // nothing written: options, driver, output
inline constexpr int kMetricsExitBoardDown = 2;  // written; a board did not answer

/// What the command line asks.
struct MetricsOptions {
  std::string output;  // empty: standard output
  std::string config;  // empty: no temperature limits, no "temp set"
  uint32_t at_once = kMaxBoards;
  bool help = false;
};

/// Reads the options (each at most once; "--name value" or "--name=value"). false, with the
/// reason in `error`, for anything else.
[[nodiscard]] bool parse_metrics_options(const std::vector<std::string>& args,
                                         MetricsOptions* options, std::string* error);

/// Reads the temperature limits file: "low", "high" and "sensor" as "key = value" lines, '#'
/// comments. false, with the reason naming the file and line, when it is unusable.
[[nodiscard]] bool parse_temperature_limits(std::string_view text, const std::string& name,
                                            TemperatureLimits* limits, std::string* error);

/// One metrics run: every board the driver reaches, `at_once` side by side, each on a thread of
/// its own with a port of its own (from `make_port`, or KVX_PORT). Returns the exit status.
int metrics_front_end(Console& console, const MetricsOptions& options,
                      const BoardPortMaker& make_port);

/// kvx_metrics: arguments, run, output.
int metrics_main(Console& console, int argc, char** argv);

}  // namespace kvx
