/*
 * Reads the options and an optional temperature-limits file, probes the driver for how many boards
 * it reaches, then reads each board's health on worker threads and writes the result as metrics
 * text to standard output or atomically to a file. The probe runs first on a port of its own and
 * fixes `found`, `reached` and whether boards are selected. Workers then share only an atomic
 * index counter and `run.boards`, which is sized before any thread starts, and each thread writes
 * only the slots whose indices it draws. Every failure before the text is written returns exit
 * status 1.
 */
#include "frontend/metrics_front_end.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "channel/device_channel.h"
#include "frontend/port_setup.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "protocol/command_table.h"
#include "protocol/control_ops.h"
#include "protocol/executor.h"
#include "protocol/report.h"

namespace kvx {

namespace {

// Printed after each option error, below the reason.
constexpr const char* kUsage =
    "usage: kvx_metrics [--output FILE] [--config FILE] [--parallel N]\n";
constexpr const char* kHelp =
    "usage: kvx_metrics [--output FILE] [--config FILE] [--parallel N]\n"
    "Reads the health of every board the driver reaches and writes it in the Prometheus text\n"
    "format, for the node exporter's textfile collector.\n"
    "  --output FILE    replace FILE atomically (a temporary file beside it, renamed over it);\n"
    "                   without it, standard output\n"
    "  --config FILE    temperature limits (low, high, sensor) to send with \"temp set\", whose\n"
    "                   answer carries the temperatures; without it no temperature is read and\n"
    "                   nothing is written to any board\n"
    "  --parallel N     boards read side by side, 1 to 32 (all of them by default)\n"
    "Exit status: 0 written, every board answered; 2 written, a board did not answer; 1 nothing\n"
    "written (bad options or settings, the driver or the output not reachable).\n";

constexpr size_t kConfigMaxBytes = 64 * 1024;
constexpr uint32_t kMillisecondsPerSecond = 1000;

// Returns the failure status so callers can print and return in one statement.
int fail(Console& console, const std::string& message) {
  console.eprint("kvx_metrics: %s\n", message.c_str());
  return kMetricsExitFailed;
}

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // Keeps everything from the first to the last byte that is not a space, tab or '\r', so CRLF
  // lines lose their '\r'.
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A word taken from a file for a message: its control and non-ASCII bytes shown as '?'.
std::string shown(std::string_view word) {
  std::string text(word);
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) c = '?';
  }
  return text;
}

// A decimal number from 0 to `most`.
bool parse_decimal(std::string_view text, uint32_t most, uint32_t* value) {
  // Ten digits at most can never overflow the 64-bit sum, since 9999999999 is far below 2^64; an
  // 11-digit text such as "99999999999" is refused here before any arithmetic.
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > most) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// `most` is the largest accepted value and `field` points at the member it fills; the order of
// `kLimitKeys` sets which missing key is reported first.
struct LimitKey {
  const char* name;
  uint32_t most;
  uint8_t TemperatureLimits::*field;
};
constexpr std::array<LimitKey, 3> kLimitKeys = {{
    {"low", 255, &TemperatureLimits::low_c},
    {"high", 255, &TemperatureLimits::high_c},
    {"sensor", 1, &TemperatureLimits::sensor},
}};

// What the probe found on the process's port.
struct Reach {
  // `found` is the count the driver reports; `reached` is how many boards this run reads.
  bool done = false;  // false: the run ends, its reason printed
  uint32_t found = 0;
  uint32_t reached = 0;
  uint32_t extended = 0;
};

// Uses a port of its own, closed on return, so the workers later open fresh ones.
Reach probe(Console& console, const BoardPortMaker& make_port) {
  Reach r;
  // The probe's own texts (verbose traces) stay off standard output, which may carry the metrics.
  ConsoleBuffer quiet;
  Console quiet_console(console, quiet);
  std::unique_ptr<DriverPort> port =
      make_port ? make_port(quiet_console) : port_from_setting(quiet_console);
  // Stays -1 when there is no port, but that case returns first below.
  int32_t probed = -1;
  uint32_t count = 0;
  if (port != nullptr) {
    Board board(port.get(), quiet_console);
    probed = probe_driver_version(board, kBuiltinI2cDevice, &r.extended);
    // The board count is asked only of a driver that answered the version probe with 0.
    if (probed == 0) (void)proble_driver_enclosure_cnt(board, kBuiltinI2cDevice, &count);
  }
  // Only what went wrong reaches the error stream (a bad KVX_PORT, a peer that cannot be reached):
  // it stays said.
  console.write_error(quiet.err);
  if (port == nullptr) {
    (void)fail(console, "no driver port: nothing written");
    return r;
  }
  switch (probed) {
    case 0:
      break;
    case -1:
      (void)fail(console, "the driver is not reachable: nothing written");
      return r;
    case -2:
      // A driver of the legacy layout reaches one board, which no frame names.
      r.done = true;
      r.found = r.reached = 1;
      return r;
    default:
      (void)fail(console, "unexpected driver probe result: nothing written");
      return r;
  }
  if (count == kEnclosureCountFailed) {
    (void)fail(console, "the board count could not be read: nothing written");
  } else if (count > kMaxBoards) {
    (void)fail(console, "the driver reports " + std::to_string(count) + " boards, more than " +
                            std::to_string(kMaxBoards) + ": nothing written");
  } else {
    r.done = true;
    r.found = count;
    // Only a driver with `extended` equal to 1 lets the run read every board; otherwise at most
    // one is read, e.g. count 4 with extended 0 gives reached 1, and count 0 gives 0.
    r.reached = r.extended == 1 ? count : std::min<uint32_t>(count, 1);
  }
  return r;
}

}  // namespace

bool parse_metrics_options(const std::vector<std::string>& args, MetricsOptions* options,
                           std::string* error) {
  *options = {};
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (word == "--help" || word == "-h") {
      options->help = true;
      continue;
    }
    std::optional<std::string> value;
    // Only words starting with "--" are split at '='; "--output=a.prom" becomes word "--output"
    // and value "a.prom".
    if (const size_t eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
    }
    if (word != "--output" && word != "--config" && word != "--parallel") {
      *error = "unknown option '" + shown(args[i]) + "'";
      return false;
    }
    // Checked on the option name after splitting, so "--output a" followed by "--output=b" is
    // refused.
    if (std::find(seen.begin(), seen.end(), word) != seen.end()) {
      *error = "repeated option " + word;
      return false;
    }
    seen.push_back(word);
    if (!value) {
      if (i + 1 == args.size()) {
        *error = word + " needs a value";
        return false;
      }
      // Consumes the next argument whatever it is, so "--output --config" sets output to
      // "--config".
      value = args[++i];
    }
    // Catches "--output=" as well as an empty next argument.
    if (value->empty()) {
      *error = word + " needs a value";
      return false;
    }
    if (word == "--output") {
      options->output = *value;
    } else if (word == "--config") {
      options->config = *value;
    } else if (!parse_decimal(*value, kMaxBoards, &options->at_once) || options->at_once == 0) {
      *error = "--parallel must be 1 to " + std::to_string(kMaxBoards);
      return false;
    }
  }
  return true;
}

bool parse_temperature_limits(std::string_view text, const std::string& name,
                              TemperatureLimits* limits, std::string* error) {
  std::array<bool, kLimitKeys.size()> given{};
  TemperatureLimits read;
  size_t line_number = 0;
  while (!text.empty()) {
    // Clamps `npos` to the text size, so a last line with no newline is still read.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++line_number;
    const std::string where = name + ":" + std::to_string(line_number) + ": ";
    // Everything from the first '#' is a comment, even after a value, as in "high=90 # alarm".
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      *error = where + "expected \"key = value\"";
      return false;
    }
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    const auto k = std::find_if(kLimitKeys.begin(), kLimitKeys.end(),
                                [&](const LimitKey& l) { return key == l.name; });
    if (k == kLimitKeys.end()) {
      *error = where + "unknown key '" + shown(key) + "' (low, high and sensor are known)";
      return false;
    }
    const size_t at = static_cast<size_t>(k - kLimitKeys.begin());
    // Each key may appear once; the line number in the message is that of the second occurrence.
    if (given[at]) {
      *error = where + "repeated key " + k->name;
      return false;
    }
    given[at] = true;
    uint32_t n = 0;
    // The value must be digits only, so "-1", an empty value or an embedded NUL all fail here.
    if (!parse_decimal(value, k->most, &n)) {
      *error = where + k->name + " must be a whole number from 0 to " + std::to_string(k->most);
      return false;
    }
    read.*(k->field) = static_cast<uint8_t>(n);
  }
  // Missing keys are checked only after all lines are read, so a bad line is reported before an
  // absent key.
  for (size_t i = 0; i < kLimitKeys.size(); ++i) {
    if (!given[i]) {
      *error = name + ": missing key " + kLimitKeys[i].name;
      return false;
    }
  }
  // Equal low and high are accepted.
  if (read.low_c > read.high_c) {
    *error = name + ": low (" + std::to_string(read.low_c) + ") is above high (" +
             std::to_string(read.high_c) + ")";
    return false;
  }
  *limits = read;
  return true;
}

int metrics_front_end(Console& console, const MetricsOptions& options,
                      const BoardPortMaker& make_port) {
  const uint32_t start = platform_tick_ms();
  std::optional<TemperatureLimits> limits;
  // The config is read and checked before the driver is probed, so a bad file ends the run without
  // touching any board.
  if (!options.config.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (read_whole_file(options.config, kConfigMaxBytes, &bytes, &error) != FileRead::kOk) {
      return fail(console, error + ": nothing written");
    }
    TemperatureLimits read;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!parse_temperature_limits(text, options.config, &read, &error)) {
      return fail(console, error + ": nothing written");
    }
    limits = read;
  }

  const Reach reach = probe(console, make_port);
  if (!reach.done) return kMetricsExitFailed;
  MetricsRun run;
  run.boards_found = reach.found;
  run.boards.resize(reach.reached);
  // Boards are selected by index only when the driver reports extended 1, matching the probe's
  // choice of how many to read.
  const bool select = reach.extended == 1;
  std::atomic<uint32_t> next{0};
  // Each board gets a port and a board context of its own on one of the threads; the texts its
  // queries print are dropped.
  const auto worker = [&] {
    ConsoleBuffer dropped;
    Console dropping(console, dropped);
    // The atomic post-increment gives each index to exactly one thread; a thread stops once its
    // drawn index reaches `reached`.
    for (uint32_t i = next++; i < reach.reached; i = next++) {
      std::unique_ptr<DriverPort> port =
          make_port ? make_port(dropping) : port_from_setting(dropping);
      if (port == nullptr) {
        // A board whose port cannot be opened keeps a default entry carrying only its index.
        run.boards[i].index = i;
        continue;
      }
      // A board of its own: no board sees what another left.
      Board board(port.get(), dropping);
      board.extended = reach.extended;
      run.boards[i] = read_board_health(board, i, select, limits);
      // Empties the dropped texts after each board so one thread's buffer does not grow across
      // boards.
      dropped = {};
    }
  };
  std::vector<std::thread> threads;
  // No more threads than boards: at_once 32 with 3 boards starts 3 threads; with 0 boards no
  // thread starts and the run counts as a success.
  const uint32_t workers = std::min(std::max<uint32_t>(options.at_once, 1), reach.reached);
  for (uint32_t w = 0; w < workers; ++w) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  run.success = true;
  for (const BoardHealth& b : run.boards) {
    if (b.up) continue;
    run.success = false;
    console.eprint("kvx_metrics: board %02u did not answer\n", static_cast<unsigned>(b.index));
  }
  run.duration_seconds =
      static_cast<double>(platform_tick_ms() - start) / double{kMillisecondsPerSecond};
  run.finished_at = platform_now_seconds();
  const std::string text = metrics_text(run);
  if (options.output.empty()) {
    console.write(text.data(), text.size());
  } else {
    std::string error;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    // A failed write gives status 1 even though every board was read.
    if (write_file_atomic(options.output, bytes, &error) != FileWrite::kOk) {
      return fail(console, error + ": nothing written");
    }
  }
  return run.success ? kMetricsExitDone : kMetricsExitBoardDown;
}

int metrics_main(Console& console, int argc, char** argv) {
  // Skips the program name; `std::min(argc, 1)` keeps this valid when argc is 0.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  MetricsOptions options;
  std::string error;
  if (!parse_metrics_options(args, &options, &error)) {
    console.eprint("kvx_metrics: %s\n%s", error.c_str(), kUsage);
    return kMetricsExitFailed;
  }
  // Help is honoured only after all options parse, so "--help --bogus" still fails.
  if (options.help) {
    console.print("%s", kHelp);
    return kMetricsExitDone;
  }
  return metrics_front_end(console, options, {});
}

}  // namespace kvx
