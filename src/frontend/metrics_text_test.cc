/*
 * Checks the Prometheus text writer in two ways. label_value is run against a table of byte
 * strings and their exact escaped forms. metrics_text is checked against a full run whose expected
 * output is spelled out line by line, and against a partial match for the temperature family. The
 * full-run case fixes the family order, which families drop out when no board carries a reading,
 * and how unset fields inside board info become empty labels.
 */
#include "frontend/metrics_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx {
namespace {

// Each case pairs input bytes with the exact text expected between the label's quotes. U+FFFD is
// counted once per rejected byte, so a three-byte surrogate or overlong form gives three
// replacements, not one.
TEST(MetricsText, LabelValue_EscapesAndKeepsAnyBytesValid) {
  // The UTF-8 encoding of U+FFFD, joined into the expected strings with +.
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"KVX0000000001", "KVX0000000001"},
      {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
      {"\\n", "\\\\n"},  // a backslash before an n stays two characters
      {std::string("a\0b\tc\r\x1b[1m\x7F", 11), "a" + r + "b" + r + "c" + r + r + "[1m" + r},
      {"\xC2\x85\xC2\x9F\xC2\xA0", r + r + "\xC2\xA0"},  // C1 controls; U+00A0 is text
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xFF\xFE", r + r},
      {"\xC0\xAF", r + r},                  // overlong '/'
      {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\x82", r + r},                  // cut short at the end: each byte
      {"\xE2\x82x", r + r + "x"},           // cut short by an ASCII byte, which is kept
      {"\xF0\x9F\x98\"", r + r + r + "\\\""},
      {"\x80", r},
  };
  // The failure message streams the raw input so the failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(label_value(c.bytes), c.written) << c.bytes;
}

// Three boards cover the cases. Board 0 fills every reading but temperature, board 1 is up in its
// loader with only a device ID and status, and board 2 is down with nothing. So the fan and beeper
// families show board 0 only, in_loader and mcu_status show boards 0 and 1, and board_up shows all
// three because up is not optional.
TEST(MetricsText, Run_FamiliesWithSamplesOnlyInOrder) {
  MetricsRun run;
  run.boards_found = 3;
  BoardHealth ok;
  ok.index = 0;
  ok.up = true;
  ok.device_id = 0x05121F3D;
  ok.firmware_version = "01.46";
  // The length 6 builds the string from exactly these bytes; the quote, backslash and line feed
  // must each come out escaped in the serial_number label.
  ok.serial_number = std::string("SN\"1\\\n", 6);
  ok.chip = "m054";
  ok.chip_id = 0x8086A0C4;
  ok.mcu_status = 0;
  ok.fans = FanReading{2, 2, {3000, 3010}};
  ok.beeper_alarm = true;
  BoardHealth loader;
  loader.index = 1;
  loader.up = true;
  loader.device_id = 0x00011F3D;
  loader.in_loader = true;
  loader.mcu_status = 1;
  BoardHealth down;
  down.index = 2;
  run.boards = {ok, loader, down};
  // success is set false even though two boards answered; the writer reports the field as given,
  // so kvx_metrics_run_success reads 0.
  run.success = false;
  run.duration_seconds = 0.25;
  run.finished_at = 1700000000;
  // The duration 0.25 is expected as 0.250, with three decimals. Board 1's missing firmware, chip
  // and chip_id become empty labels rather than dropping its info sample. No temperature family
  // appears, since no board carries one.
  EXPECT_EQ(metrics_text(run),
            "# HELP kvx_boards Boards the controller driver reports.\n"
            "# TYPE kvx_boards gauge\n"
            "kvx_boards 3\n"
            "# HELP kvx_board_up Whether the board answered this run (1) or not (0: no answer, a "
            "failed exchange).\n"
            "# TYPE kvx_board_up gauge\n"
            "kvx_board_up{board=\"0\"} 1\n"
            "kvx_board_up{board=\"1\"} 1\n"
            "kvx_board_up{board=\"2\"} 0\n"
            "# HELP kvx_board_info Identity of the board: serial number, device ID, firmware "
            "version and chip.\n"
            "# TYPE kvx_board_info gauge\n"
            "kvx_board_info{board=\"0\",serial_number=\"SN\\\"1\\\\\\n\",device_id=\"0x05121F3D\","
            "firmware_version=\"01.46\",chip=\"m054\",chip_id=\"0x8086A0C4\"} 1\n"
            "kvx_board_info{board=\"1\",serial_number=\"\",device_id=\"0x00011F3D\","
            "firmware_version=\"\",chip=\"\",chip_id=\"\"} 1\n"
            "# HELP kvx_board_in_loader Whether the board runs its loader (1), as after an "
            "interrupted upgrade, or its application (0).\n"
            "# TYPE kvx_board_in_loader gauge\n"
            "kvx_board_in_loader{board=\"0\"} 0\n"
            "kvx_board_in_loader{board=\"1\"} 1\n"
            "# HELP kvx_mcu_status Status word of the board's last answer in this run (0: done).\n"
            "# TYPE kvx_mcu_status gauge\n"
            "kvx_mcu_status{board=\"0\"} 0\n"
            "kvx_mcu_status{board=\"1\"} 1\n"
            "# HELP kvx_fans_supported Fans the board supports.\n"
            "# TYPE kvx_fans_supported gauge\n"
            "kvx_fans_supported{board=\"0\"} 2\n"
            "# HELP kvx_fans_installed Fans the board reports installed.\n"
            "# TYPE kvx_fans_installed gauge\n"
            "kvx_fans_installed{board=\"0\"} 2\n"
            "# HELP kvx_fan_speed_rpm Speed of each fan, in revolutions per minute.\n"
            "# TYPE kvx_fan_speed_rpm gauge\n"
            "kvx_fan_speed_rpm{board=\"0\",fan=\"0\"} 3000\n"
            "kvx_fan_speed_rpm{board=\"0\",fan=\"1\"} 3010\n"
            "# HELP kvx_beeper_alarm Whether the board's beeper is alarming (1) or mute (0).\n"
            "# TYPE kvx_beeper_alarm gauge\n"
            "kvx_beeper_alarm{board=\"0\"} 1\n"
            "# HELP kvx_metrics_run_duration_seconds How long this run took.\n"
            "# TYPE kvx_metrics_run_duration_seconds gauge\n"
            "kvx_metrics_run_duration_seconds 0.250\n"
            "# HELP kvx_metrics_run_success Whether every board answered this run (1) or not (0).\n"
            "# TYPE kvx_metrics_run_success gauge\n"
            "kvx_metrics_run_success 0\n"
            "# HELP kvx_metrics_last_run_timestamp_seconds When this run ended, in seconds since "
            "1970-01-01 00:00 UTC.\n"
            "# TYPE kvx_metrics_last_run_timestamp_seconds gauge\n"
            "kvx_metrics_last_run_timestamp_seconds 1700000000\n");
}

// Only a substring is checked: the two samples of one board, local before remote, told apart by
// the sensor label.
TEST(MetricsText, Temperature_BothSensors) {
  MetricsRun run;
  BoardHealth b;
  b.index = 4;
  b.up = true;
  b.temperature = TemperatureReading{38, 41};
  run.boards = {b};
  const std::string text = metrics_text(run);
  EXPECT_NE(text.find("kvx_temperature_celsius{board=\"4\",sensor=\"local\"} 38\n"
                      "kvx_temperature_celsius{board=\"4\",sensor=\"remote\"} 41\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kvx
