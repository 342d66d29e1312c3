/*
 * Tests the command-line and temperature-limits parsers with accepted inputs and a table of
 * refused ones. Each refused case checks the exact error text, which pins the wording, the order
 * of checks and how words taken from input are shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/metrics_front_end.h"

namespace kvx {
namespace {

TEST(MetricsOptions, Accepted) {
  MetricsOptions o;
  std::string error;
  ASSERT_TRUE(
      parse_metrics_options({"--output", "a.prom", "--config=t.conf", "--parallel=4"}, &o, &error))
      << error;
  EXPECT_EQ(o.output, "a.prom");
  EXPECT_EQ(o.config, "t.conf");
  EXPECT_EQ(o.at_once, 4u);
  // Parsing into the same struct again shows the defaults are restored: no output, no config and
  // `at_once` equal to kMaxBoards (32).
  ASSERT_TRUE(parse_metrics_options({}, &o, &error));
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(o.config, "");
  EXPECT_EQ(o.at_once, 32u);
}

TEST(MetricsOptions, Refused) {
  // Each case pairs an argument list with the full message expected; the escape-sequence case
  // expects the ESC byte shown as '?'.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"out.prom"}, "unknown option 'out.prom'"},
      {{"--x\x1b[2J"}, "unknown option '--x?[2J'"},
      {{"--output"}, "--output needs a value"},
      {{"--output="}, "--output needs a value"},
      {{"--output", "a", "--output=b"}, "repeated option --output"},
      {{"--parallel", "0"}, "--parallel must be 1 to 32"},
      {{"--parallel", "33"}, "--parallel must be 1 to 32"},
      {{"--parallel=4x"}, "--parallel must be 1 to 32"},
      {{"--parallel=99999999999"}, "--parallel must be 1 to 32"},
  };
  for (const Case& c : cases) {
    MetricsOptions o;
    std::string error;
    // Streams the first argument so a failing case can be identified.
    EXPECT_FALSE(parse_metrics_options(c.args, &o, &error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

TEST(TemperatureLimits, Read) {
  TemperatureLimits l;
  std::string error;
  // Covers a CRLF line, a leading space, a trailing comment, a blank line and a last line without
  // newline.
  ASSERT_TRUE(parse_temperature_limits("# site limits\r\n low = 45\nhigh=90 # alarm\n\nsensor = 1",
                                       "t.conf", &l, &error))
      << error;
  EXPECT_EQ(l.low_c, 45);
  EXPECT_EQ(l.high_c, 90);
  EXPECT_EQ(l.sensor, 1);
}

TEST(TemperatureLimits, Refused) {
  // The empty text reports "low" because it is first in the key table, and the NUL case is built
  // with an explicit length so the byte survives.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "t.conf: missing key low"},
      {"low=1\nhigh=2\n", "t.conf: missing key sensor"},
      {"low=1\nhigh=2\nsensor=0\nlow=3\n", "t.conf:4: repeated key low"},
      {"low 1\n", "t.conf:1: expected \"key = value\""},
      {"warn=1\n", "t.conf:1: unknown key 'warn' (low, high and sensor are known)"},
      {"low=256\n", "t.conf:1: low must be a whole number from 0 to 255"},
      {"low=-1\n", "t.conf:1: low must be a whole number from 0 to 255"},
      {"low=\n", "t.conf:1: low must be a whole number from 0 to 255"},
      {"sensor=2\n", "t.conf:1: sensor must be a whole number from 0 to 1"},
      {std::string("low=1\0\n", 7), "t.conf:1: low must be a whole number from 0 to 255"},
      {"low=80\nhigh=50\nsensor=0\n", "t.conf: low (80) is above high (50)"},
  };
  for (const Case& c : cases) {
    TemperatureLimits l;
    std::string error;
    // Only the return value and the message are checked; the limits struct is not inspected.
    EXPECT_FALSE(parse_temperature_limits(c.text, "t.conf", &l, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kvx
