/*
 * Turns one run's board results into the Prometheus text format. A Family holds its HELP and TYPE
 * header and writes it only with its first sample, so a family no board has data for leaves no
 * trace. board_family applies one lambda to every board in index order, and label values go
 * through label_value, which escapes or replaces bytes the format cannot carry as they are. The
 * families come out in a fixed order: the board count, the per-board families, then the run's
 * duration, success and end time.
 */
#include "frontend/metrics_text.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <span>
#include <utility>

#include "platform/utf8.h"

namespace kvx {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string number(int64_t value) {
  // 24 bytes hold the longest int64, "-9223372036854775808" (20 characters), plus the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

std::string hex32(uint32_t value) {
  char text[16];
  // Always eight upper-case hex digits after "0x", e.g. 0xABCD gives "0x0000ABCD".
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

// A label set: name="value" pairs, the values escaped.
class Labels {
 public:
  Labels& add(const char* name, std::string_view value) {
    // The first label opens the braces and later ones are joined with commas.
    text_ += text_.empty() ? "{" : ",";
    text_ += name;
    text_ += "=\"";
    text_ += label_value(value);
    text_ += '"';
    return *this;
  }
  // An empty set prints no braces at all, giving lines such as "kvx_boards 3".
  std::string text() const { return text_.empty() ? text_ : text_ + "}"; }

 private:
  std::string text_;
};

Labels board_labels(const BoardHealth& b) {
  return Labels().add("board", number(b.index));
}

// One metric family: its header and samples, or nothing when it has no sample.
class Family {
 public:
  Family(std::string* out, const char* name, const char* help) : out_(out), name_(name) {
    header_ = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  }
  void sample(const Labels& labels, const std::string& value) {
    // `std::exchange` empties the header as it is appended, so it is written exactly once, just
    // before the first sample.
    if (!header_.empty()) *out_ += std::exchange(header_, {});
    *out_ += name_ + labels.text() + " " + value + "\n";
  }
  void sample(const Labels& labels, int64_t value) { sample(labels, number(value)); }

 private:
  std::string* out_;
  std::string name_;
  std::string header_;
};

using BoardSamples = std::function<void(Family&, const BoardHealth&)>;

void board_family(std::string* out, const MetricsRun& run, const char* name, const char* help,
                  const BoardSamples& samples) {
  Family family(out, name, help);
  for (const BoardHealth& b : run.boards) samples(family, b);
}

}  // namespace

std::string label_value(std::string_view bytes) {
  const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < raw.size();) {
    const size_t length = utf8_sequence(raw, at);
    // A byte that starts no valid UTF-8 sequence becomes one U+FFFD and the scan resumes at the
    // next byte, so the output is always valid UTF-8.
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    const std::string_view sequence = bytes.substr(at, length);
    // Backslash, double quote and newline are the three escapes the text format defines for label
    // values; any other sequence that is_control_sequence flags is replaced.
    if (sequence == "\\") {
      out += "\\\\";
    } else if (sequence == "\"") {
      out += "\\\"";
    } else if (sequence == "\n") {
      out += "\\n";
    } else if (is_control_sequence(raw, at, length)) {
      out += kReplacement;
    } else {
      out += sequence;
    }
    at += length;
  }
  return out;
}

std::string metrics_text(const MetricsRun& run) {
  std::string out;
  Family(&out, "kvx_boards", "Boards the controller driver reports.")
      .sample(Labels(), run.boards_found);
  board_family(&out, run, "kvx_board_up",
               "Whether the board answered this run (1) or not (0: no answer, a failed exchange).",
               [](Family& f, const BoardHealth& b) { f.sample(board_labels(b), b.up ? 1 : 0); });
  board_family(&out, run, "kvx_board_info",
               "Identity of the board: serial number, device ID, firmware version and chip.",
               [](Family& f, const BoardHealth& b) {
                 // Identity is written only for boards that answered; a field that was not read
                 // becomes an empty label value.
                 if (!b.up) return;
                 Labels labels = board_labels(b);
                 labels.add("serial_number", b.serial_number.value_or(""))
                     .add("device_id", b.device_id ? hex32(*b.device_id) : "")
                     .add("firmware_version", b.firmware_version.value_or(""))
                     .add("chip", b.chip.value_or(""))
                     .add("chip_id", b.chip_id ? hex32(*b.chip_id) : "");
                 f.sample(labels, 1);
               });
  board_family(&out, run, "kvx_board_in_loader",
               "Whether the board runs its loader (1), as after an interrupted upgrade, or its "
               "application (0).",
               [](Family& f, const BoardHealth& b) {
                 // The loader state is reported only when the device ID was read.
                 if (b.device_id) f.sample(board_labels(b), b.in_loader ? 1 : 0);
               });
  board_family(&out, run, "kvx_mcu_status",
               "Status word of the board's last answer in this run (0: done).",
               [](Family& f, const BoardHealth& b) {
                 if (b.mcu_status) f.sample(board_labels(b), *b.mcu_status);
               });
  board_family(&out, run, "kvx_fans_supported", "Fans the board supports.",
               [](Family& f, const BoardHealth& b) {
                 if (b.fans) f.sample(board_labels(b), b.fans->supported);
               });
  board_family(&out, run, "kvx_fans_installed", "Fans the board reports installed.",
               [](Family& f, const BoardHealth& b) {
                 if (b.fans) f.sample(board_labels(b), b.fans->installed);
               });
  board_family(&out, run, "kvx_fan_speed_rpm", "Speed of each fan, in revolutions per minute.",
               [](Family& f, const BoardHealth& b) {
                 if (!b.fans) return;
                 for (size_t i = 0; i < b.fans->speed_rpm.size(); ++i) {
                   // The fan label is the position in `speed_rpm`, counting from 0.
                   f.sample(board_labels(b).add("fan", number(static_cast<int64_t>(i))),
                            b.fans->speed_rpm[i]);
                 }
               });
  board_family(&out, run, "kvx_beeper_alarm",
               "Whether the board's beeper is alarming (1) or mute (0).",
               [](Family& f, const BoardHealth& b) {
                 if (b.beeper_alarm) f.sample(board_labels(b), *b.beeper_alarm ? 1 : 0);
               });
  board_family(&out, run, "kvx_temperature_celsius",
               "Temperature of the board's sensors, in degrees Celsius (only with configured "
               "limits).",
               [](Family& f, const BoardHealth& b) {
                 if (!b.temperature) return;
                 f.sample(board_labels(b).add("sensor", "local"), b.temperature->local_c);
                 f.sample(board_labels(b).add("sensor", "remote"), b.temperature->remote_c);
               });
  char duration[32];
  // Three decimals, e.g. 1.2346 seconds is written as "1.235".
  std::snprintf(duration, sizeof duration, "%.3f", run.duration_seconds);
  Family(&out, "kvx_metrics_run_duration_seconds", "How long this run took.")
      .sample(Labels(), duration);
  Family(&out, "kvx_metrics_run_success", "Whether every board answered this run (1) or not (0).")
      .sample(Labels(), run.success ? 1 : 0);
  Family(&out, "kvx_metrics_last_run_timestamp_seconds",
         "When this run ended, in seconds since 1970-01-01 00:00 UTC.")
      .sample(Labels(), run.finished_at);
  return out;
}

}  // namespace kvx
