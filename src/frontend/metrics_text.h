#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One metrics run's readings and the Prometheus text exposition format they are written in.

namespace kvx {

struct FanReading {
  uint8_t supported = 0;
  uint8_t installed = 0;
  std::vector<int32_t> speed_rpm;  // the speeds the frame carried, fan 0 first
};

struct TemperatureReading {
  uint8_t local_c = 0;
  uint8_t remote_c = 0;
};

/// What one board answered. Readings the board did not give are empty.
struct BoardHealth {
  uint32_t index = 0;
  bool up = false;  // the board answered its device ID query
  std::optional<uint32_t> device_id;
  bool in_loader = false;
  std::optional<std::string> firmware_version;  // as "fw ver" shows it: "01.46"
  std::optional<std::string> serial_number;     // the board's bytes up to the first zero
  std::optional<std::string> chip;              // "m054" / "m487"
  std::optional<uint32_t> chip_id;              // the data flash's controller chip field
  std::optional<uint32_t> mcu_status;           // the status word of the board's last answer
  std::optional<FanReading> fans;
  std::optional<bool> beeper_alarm;
  std::optional<TemperatureReading> temperature;
};

struct MetricsRun {
  uint32_t boards_found = 0;
  std::vector<BoardHealth> boards;  // in index order
  bool success = false;
  double duration_seconds = 0;
  int64_t finished_at = 0;  // seconds since 1970-01-01 00:00 UTC
};

/// A label value as the text format writes it between its quotes: backslash, double quote and
/// line feed escaped; each byte that is not part of a well-formed UTF-8 sequence, and every other
/// control character (C0, DEL, C1), becomes U+FFFD, so any bytes a board sends keep the file
/// valid.
[[nodiscard]] std::string label_value(std::string_view bytes);

/// The run in the text exposition format: each family's HELP and TYPE, then its samples; a family
/// without samples is left out. Line ends are "\n" on every platform.
[[nodiscard]] std::string metrics_text(const MetricsRun& run);

}  // namespace kvx
