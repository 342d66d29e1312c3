// kvx_metrics against a virtual rack: what it reads, what it writes, and what it leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "channel/passthrough.h"
#include "channel/sim/sim_port.h"
#include "frontend/metrics_front_end.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "support/console_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::write_file;

// A frame the boards received: its command and the first byte of its payload.
using Sent = std::tuple<uint8_t, uint8_t, uint8_t>;

// The frames written to every board of the run. The mutex is taken for each append in
// RecordingPort; the test reads `sent` only after the front end has returned.
struct Frames {
  std::mutex mutex;
  std::vector<Sent> sent;
};

// The in-process virtual board, recording each frame written to it.
class RecordingPort final : public DriverPort {
 public:
  RecordingPort(const std::string& dir, Frames& frames)
      : board_(SimPortOptions{.dir = dir, .boards = 0, .timing = {.fast = true}}),
        frames_(frames) {}

 private:
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    // Only frames written to the board are recorded, each as group, code and first payload byte.
    // The transaction then goes on unchanged to the SimPort, which gives the answer.
    if (request[kExtDirection] == kDirectionWrite) {
      const std::lock_guard<std::mutex> hold(frames_.mutex);
      frames_.sent.emplace_back(request[kExtData + kReqGroup], request[kExtData + kReqCode],
                                request[kExtData + kReqPayload]);
    }
    return board_.i2c_transaction(request, response, returned);
  }
  uint32_t do_version() override { return board_.version(); }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return board_.enclosure_count(controller);
  }
  // Sleeps return at once, so no real time passes in waits.
  void do_sleep_ms(uint32_t) override {}
  ExchangeLock do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                std::string* error) override {
    return board_.lock_exchange(enclosure, timeout_ms, error);
  }
  void do_unlock_exchange(uint8_t enclosure) override { board_.unlock_exchange(enclosure); }

  SimPort board_;
  Frames& frames_;
};

// A frame counts as read-only when it is one of the identity or data-flash read commands, or a fan
// or beeper command whose first payload byte is 0. The first test fails on any other frame.
bool read_only(const Sent& s) {
  const auto [group, code, first] = s;
  const auto is = [&](CommandIndex i) {
    return group == kCommandRows[i].group && code == kCommandRows[i].code;
  };
  // Fan and beeper: operation 0 reads; every other operation sets.
  return is(kDeviceId) || is(kFwVersion) || is(kGetSn) || is(kGetDataFlash) ||
         ((is(kFanControl) || is(kBeepControl)) && first == 0);
}

class MetricsRack : public ::testing::Test {
 protected:
  testing::ConsoleCapture console;
  void SetUp() override {
    // Running kvx_cli sn once against a three-board set makes sure the set's files exist before
    // each test reads or changes them.
    ASSERT_EQ(run_tool(tool_path("kvx_cli"), {"sn"}, {{"KVX_PORT", "sim:" + set() + ",boards=3"}})
                  .exit_code,
              0);
  }
  std::string set() const { return dir_.file("set"); }
  // Every file of the set's state.
  std::vector<std::string> state() const {
    // The state is board_set.txt plus four files for each of the three boards. Any byte changed in
    // any of them makes the comparisons differ.
    std::vector<std::string> files = {read_file(set() + "/board_set.txt")};
    for (int b = 0; b < 3; ++b) {
      for (const char* f : {"board.txt", "dataflash.bin", "devices.txt", "host_status.txt"}) {
        files.push_back(read_file(set() + "/board" + std::to_string(b) + "/" + f));
      }
    }
    return files;
  }
  int run(const MetricsOptions& options) {
    // Each port the front end asks for is a new RecordingPort on the same set, and they all record
    // into the same frames_.
    return metrics_front_end(console, options, [this](Console&) {
      return std::make_unique<RecordingPort>(set(), frames_);
    });
  }
  std::string metrics(const std::string& config = "") {
    MetricsOptions options;
    options.output = dir_.file("kvx.prom");
    options.config = config;
    // The exit status is kept in status_ for the test to check. The output file is read back
    // whatever the status was.
    status_ = run(options);
    return read_file(options.output);
  }
  TempDir dir_;
  Frames frames_;
  int status_ = -1;
};

TEST_F(MetricsRack, EveryBoard_ReadOnlyFramesAndStateUnchanged) {
  const std::vector<std::string> before = state();
  const std::string text = metrics();
  EXPECT_EQ(status_, kMetricsExitDone);
  // The state must be byte for byte the same after the run: without a config, metrics changes
  // nothing on any board.
  EXPECT_EQ(state(), before);
  ASSERT_FALSE(frames_.sent.empty());
  for (const Sent& s : frames_.sent) {
    EXPECT_TRUE(read_only(s)) << "group " << int{std::get<0>(s)} << " code " << int{std::get<1>(s)}
                              << " first byte " << int{std::get<2>(s)};
  }
  for (int b = 0; b < 3; ++b) {
    // The label is opened but not closed, so lines with more labels after board still match.
    const std::string board = "{board=\"" + std::to_string(b) + "\"";
    for (const std::string& line :
         {"kvx_board_up" + board + "} 1\n",
          "kvx_board_info" + board + ",serial_number=\"KVX000000000" + std::to_string(b + 1) +
              "\",device_id=\"0x05121F3D\",firmware_version=\"01.45\",chip=\"m054\","
              "chip_id=\"0x00000000\"} 1\n",
          "kvx_board_in_loader" + board + "} 0\n", "kvx_mcu_status" + board + "} 0\n",
          "kvx_fans_installed" + board + "} 4\n", "kvx_beeper_alarm" + board + "} 0\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
  }
  EXPECT_NE(text.find("kvx_boards 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kvx_metrics_run_success 1\n"), std::string::npos) << text;
  // Without a config, no temperature series is written at all.
  EXPECT_EQ(text.find("temperature"), std::string::npos) << text;
}

TEST_F(MetricsRack, FailingBoard_UpZeroAndTheOthersReported) {
  // Board 1 stops answering. Its up line becomes 0 and its info line is missing, yet boards 0 and
  // 2 are still written, and the status is kMetricsExitBoardDown rather than a failed run.
  write_file(set() + "/faults", "board=1 no-answer\n");
  const std::string text = metrics();
  EXPECT_EQ(status_, kMetricsExitBoardDown);
  EXPECT_NE(text.find("kvx_board_up{board=\"0\"} 1\nkvx_board_up{board=\"1\"} 0\n"
                      "kvx_board_up{board=\"2\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("{board=\"1\",serial"), std::string::npos) << text;
  EXPECT_NE(text.find("serial_number=\"KVX0000000003\""), std::string::npos) << text;
  EXPECT_NE(text.find("kvx_metrics_run_success 0\n"), std::string::npos) << text;
}

TEST_F(MetricsRack, TemperatureLimits_SentAndTemperaturesReported) {
  // With limits in a config the run reports temperatures. Board 2's devices.txt shows the limits
  // were sent to it, so this run does change state.
  write_file(dir_.file("limits.conf"), "low = 20\nhigh = 80\nsensor = 0\n");
  const std::string text = metrics(dir_.file("limits.conf"));
  EXPECT_EQ(status_, kMetricsExitDone);
  EXPECT_NE(text.find("kvx_temperature_celsius{board=\"2\",sensor=\"local\"} 38\n"
                      "kvx_temperature_celsius{board=\"2\",sensor=\"remote\"} 41\n"),
            std::string::npos)
      << text;
  const std::string devices = read_file(set() + "/board2/devices.txt");
  EXPECT_NE(devices.find("temp_low=20\n"), std::string::npos) << devices;
  EXPECT_NE(devices.find("temp_high=80\n"), std::string::npos) << devices;
}

// A board in its loader, as after an interrupted upgrade, answers with the loader's device ID.
TEST_F(MetricsRack, LoaderBoard_UpAndInLoader) {
  // kvx_sim puts board 1 into its loader. Its info line then has an empty serial number and a
  // different device ID, while the other boards stay in their application.
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"set", set(), "1", "mode=loader"}).exit_code, 0);
  const std::string text = metrics();
  EXPECT_EQ(status_, kMetricsExitDone);
  for (const char* lines :
       {"kvx_board_up{board=\"0\"} 1\nkvx_board_up{board=\"1\"} 1\n",
        "kvx_board_info{board=\"1\",serial_number=\"\",device_id=\"0x00011F3D\",",
        "kvx_board_in_loader{board=\"0\"} 0\nkvx_board_in_loader{board=\"1\"} 1\n"
        "kvx_board_in_loader{board=\"2\"} 0\n"}) {
    EXPECT_NE(text.find(lines), std::string::npos) << lines << text;
  }
}

// The chip variant comes from where the board's data flash holds its chip field.
TEST(MetricsTool, M487Board_ChipNamed) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"KVX_PORT", "sim:" + dir.file("set") + ",chip=m487,fast"}};
  const testing::ToolResult r = run_tool(tool_path("kvx_metrics"), {}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The chip label reads m487 here, where the other tests show m054 for the default set.
  EXPECT_NE(r.out.find("kvx_board_info{board=\"0\",serial_number=\"KVX0000000001\","
                       "device_id=\"0x05121F3D\",firmware_version=\"01.45\",chip=\"m487\","
                       "chip_id=\"0x00000000\"} 1\n"),
            std::string::npos)
      << r.out;
}

// A run that cannot write its whole file leaves the last good one as it was.
TEST_F(MetricsRack, FailedRun_LastGoodFileKept) {
  const std::string good = metrics();
  ASSERT_EQ(status_, kMetricsExitDone);
  const std::string sim = "sim:" + set() + ",fast";
  // Nobody listens on port 1: the run says why the peer was not reached.
  const std::string nobody = "remote:127.0.0.1:1,fast,timeout=2";
  // Each case fails at a different point: the driver version, the board count, a missing config, a
  // config with an unknown key, or an unreachable remote peer. For each, the test checks the exit
  // status, the text on stderr, an empty stdout and an unchanged output file.
  struct Case {
    std::string port;
    const char* fault;
    std::string config;
    std::string error;
  } cases[] = {
      {sim, "version=0\n", "", "the driver is not reachable: nothing written"},
      {sim, "count-fail\n", "", "the board count could not be read: nothing written"},
      {sim, "", dir_.file("missing.conf"), "missing.conf"},
      {sim, "", dir_.file("bad.conf"), "bad.conf:1: unknown key 'warn'"},
      {nobody, "", "", "cannot reach the remote peer: 127.0.0.1:1: "},
  };
  // bad.conf is written before the loop, so the case that names it finds it, while missing.conf is
  // never written.
  write_file(dir_.file("bad.conf"), "warn = 60\n");
  for (const Case& c : cases) {
    // The faults file is rewritten for each case, so an empty fault clears the previous one.
    write_file(set() + "/faults", c.fault);
    const testing::ToolResult r = run_tool(
        tool_path("kvx_metrics"),
        c.config.empty()
            ? std::vector<std::string>{"--output", dir_.file("kvx.prom")}
            : std::vector<std::string>{"--output", dir_.file("kvx.prom"), "--config", c.config},
        {{"KVX_PORT", c.port}});
    EXPECT_EQ(r.exit_code, kMetricsExitFailed) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // After every failing case the file still holds the text of the first, successful run.
    EXPECT_EQ(read_file(dir_.file("kvx.prom")), good);
  }
}

// A run's text with its two varying values written as D and T: the duration, with three decimals,
// and the time the run ended, from `earliest` to `latest`. Unchanged when either is not as
// expected.
std::string run_values_masked(std::string text, int64_t earliest, int64_t latest) {
  // Finds the line that starts with `name` and a space after a newline, and returns its value.
  // `at` and `length` mark where the value sits so it can be replaced later; the result is empty
  // when no such line exists.
  const auto value = [&](const std::string& name, size_t* at, size_t* length) {
    *at = text.find("\n" + name + " ");
    if (*at == std::string::npos) return std::string();
    *at += name.size() + 2;
    *length = text.find('\n', *at) - *at;
    return text.substr(*at, *length);
  };
  size_t duration_at = 0, duration_length = 0, end_at = 0, end_length = 0;
  const std::string duration =
      value("kvx_metrics_run_duration_seconds", &duration_at, &duration_length);
  const std::string ended = value("kvx_metrics_last_run_timestamp_seconds", &end_at, &end_length);
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  const size_t point = duration.find('.');
  // The duration must be digits, a point and exactly three digits, such as 0.012. The end time
  // must be digits only, at most 18 of them, so stoll cannot overflow.
  if (point == std::string::npos || point + 4 != duration.size() ||
      !digits(duration.substr(0, point)) || !digits(duration.substr(point + 1)) || !digits(ended) ||
      ended.size() > 18) {
    return text;
  }
  const int64_t seconds = std::stoll(ended);
  // A time outside the test's own before and after readings is left unmasked, so the comparison
  // fails.
  if (seconds < earliest || seconds > latest) return text;
  // The later value first, so the earlier one's place still holds.
  text.replace(end_at, end_length, "T");
  text.replace(duration_at, duration_length, "D");
  return text;
}

// The whole text, the same bytes on every platform, "\n" line ends included.
TEST(MetricsTool, OneBoard_ExactText) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"KVX_PORT", "sim:" + dir.file("set") + ",fast"}};
  // kvx_cli creates the set. kvx_sim then gives board 0 a serial number that the expected text
  // shows with an escaped backslash, an escaped quote and U+FFFD for a byte that is not UTF-8.
  ASSERT_EQ(run_tool(tool_path("kvx_cli"), {"sn"}, env).exit_code, 0);
  ASSERT_EQ(
      run_tool(tool_path("kvx_sim"), {"set", dir.file("set"), "0", "sn=\\\\\\x22\\xff"}).exit_code,
      0);
  const std::string text =
      "# HELP kvx_boards Boards the controller driver reports.\n"
      "# TYPE kvx_boards gauge\n"
      "kvx_boards 1\n"
      "# HELP kvx_board_up Whether the board answered this run (1) or not (0: no answer, a "
      "failed exchange).\n"
      "# TYPE kvx_board_up gauge\n"
      "kvx_board_up{board=\"0\"} 1\n"
      "# HELP kvx_board_info Identity of the board: serial number, device ID, firmware "
      "version and chip.\n"
      "# TYPE kvx_board_info gauge\n"
      "kvx_board_info{board=\"0\",serial_number=\"\\\\\\\"\xEF\xBF\xBD\","
      "device_id=\"0x05121F3D\",firmware_version=\"01.45\",chip=\"m054\","
      "chip_id=\"0x00000000\"} 1\n"
      "# HELP kvx_board_in_loader Whether the board runs its loader (1), as after an "
      "interrupted upgrade, or its application (0).\n"
      "# TYPE kvx_board_in_loader gauge\n"
      "kvx_board_in_loader{board=\"0\"} 0\n"
      "# HELP kvx_mcu_status Status word of the board's last answer in this run (0: done).\n"
      "# TYPE kvx_mcu_status gauge\n"
      "kvx_mcu_status{board=\"0\"} 0\n"
      "# HELP kvx_fans_supported Fans the board supports.\n"
      "# TYPE kvx_fans_supported gauge\n"
      "kvx_fans_supported{board=\"0\"} 4\n"
      "# HELP kvx_fans_installed Fans the board reports installed.\n"
      "# TYPE kvx_fans_installed gauge\n"
      "kvx_fans_installed{board=\"0\"} 4\n"
      "# HELP kvx_fan_speed_rpm Speed of each fan, in revolutions per minute.\n"
      "# TYPE kvx_fan_speed_rpm gauge\n"
      "kvx_fan_speed_rpm{board=\"0\",fan=\"0\"} 3000\n"
      "kvx_fan_speed_rpm{board=\"0\",fan=\"1\"} 3010\n"
      "kvx_fan_speed_rpm{board=\"0\",fan=\"2\"} 3020\n"
      "kvx_fan_speed_rpm{board=\"0\",fan=\"3\"} 3030\n"
      "# HELP kvx_beeper_alarm Whether the board's beeper is alarming (1) or mute (0).\n"
      "# TYPE kvx_beeper_alarm gauge\n"
      "kvx_beeper_alarm{board=\"0\"} 0\n"
      "# HELP kvx_metrics_run_duration_seconds How long this run took.\n"
      "# TYPE kvx_metrics_run_duration_seconds gauge\n"
      "kvx_metrics_run_duration_seconds D\n"
      "# HELP kvx_metrics_run_success Whether every board answered this run (1) or not (0).\n"
      "# TYPE kvx_metrics_run_success gauge\n"
      "kvx_metrics_run_success 1\n"
      "# HELP kvx_metrics_last_run_timestamp_seconds When this run ended, in seconds since "
      "1970-01-01 00:00 UTC.\n"
      "# TYPE kvx_metrics_last_run_timestamp_seconds gauge\n"
      "kvx_metrics_last_run_timestamp_seconds T\n";
  // The clock is read before the run and again after it, bounding the timestamp that
  // run_values_masked accepts.
  int64_t before = std::time(nullptr);
  const testing::ToolResult r = run_tool(tool_path("kvx_metrics"), {}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Once masked, the output must equal the expected text byte for byte, and stderr must be empty.
  EXPECT_EQ(run_values_masked(r.out, before, std::time(nullptr)), text);

  // The same text into a file; a folder where the file should be is never replaced.
  before = std::time(nullptr);
  const testing::ToolResult file =
      run_tool(tool_path("kvx_metrics"), {"--output", dir.file("kvx.prom")}, env);
  EXPECT_EQ(file.exit_code, 0) << file.err;
  EXPECT_EQ(file.out, "");
  // With --output, stdout stays empty and the file holds the same text.
  EXPECT_EQ(run_values_masked(read_file(dir.file("kvx.prom")), before, std::time(nullptr)), text);
  // The folder itself given as the output path makes the run fail with nothing written, and the
  // folder is not replaced.
  const testing::ToolResult folder =
      run_tool(tool_path("kvx_metrics"), {"--output", dir.path()}, env);
  EXPECT_EQ(folder.exit_code, kMetricsExitFailed);
  EXPECT_NE(folder.err.find("nothing written"), std::string::npos) << folder.err;

  const testing::ToolResult bad = run_tool(tool_path("kvx_metrics"), {"--parallel", "0"}, env);
  EXPECT_EQ(bad.exit_code, kMetricsExitFailed);
  EXPECT_EQ(bad.out, "");
  // --parallel 0 is out of range. Only stderr gets text, the error followed by the usage line, and
  // the exit status is kMetricsExitFailed.
  EXPECT_EQ(bad.err,
            "kvx_metrics: --parallel must be 1 to 32\n"
            "usage: kvx_metrics [--output FILE] [--config FILE] [--parallel N]\n");
}

}  // namespace
}  // namespace kvx
