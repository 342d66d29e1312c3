#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_capture.h"

namespace kvx {
namespace {

using testing::ConsoleCapture;

struct ReceivedCase {
  const char* what;
  std::string raw;    // as a pipe gets it
  std::string shown;  // as a terminal gets it
};

// Whether a text is UTF-8 is decided per text: a valid one has its C1 controls as U+0080..U+009F,
// any other as the bytes 0x80..0x9F. One '?' per control either way.
const ReceivedCase kReceivedCases[] = {
    {"C0 but NUL, tab, line feed", std::string("A\x1b[1m\0\t\n\r\b\x07~", 12),
     std::string("A?[1m\0\t\n???~", 12)},
    {"DEL", "A\x7fZ", "A?Z"},
    {"C1 as bytes", "\x80\x9bK\x9f\xa0", "??K?\xa0"},
    {"C1 as UTF-8", "\xc2\x80\xc2\x9bm\xc2\x9f\xc2\xa0", "??m?\xc2\xa0"},
    {"letters", "\xc3\xa9\xc3\xa6\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xc3\xa6\xe2\x82\xac\xf0\x9f\x98\x80"},
    // Not UTF-8 as a whole: every byte is taken alone, so a UTF-8 C1 shows its lead byte.
    {"invalid UTF-8", "\x9bK\xc2\x9bm\xc3\xa9\xff", "?K\xc2?m\xc3\xa9\xff"},
    {"truncated sequence", "\xc3\xa9\xc2", "\xc3\xa9\xc2"},
};

TEST(ConsoleReceived, OnATerminal_ControlCharactersShowAsQuestionMarks) {
  for (const ReceivedCase& c : kReceivedCases) {
    ConsoleCapture console;
    console_state().terminal = TerminalOverride::kTerminal;
    console_write_received(c.raw.data(), c.raw.size());
    EXPECT_EQ(console.take_out(), c.shown) << c.what;
  }
  // The tool's own texts are not filtered.
  ConsoleCapture console;
  console_state().terminal = TerminalOverride::kTerminal;
  console_printf("\r%s\b", "own");
  console_write("\x1b\x9b", 2);
  EXPECT_EQ(console.take_out(), "\rown\b\x1b\x9b");
}

TEST(ConsoleReceived, NotATerminal_BytesPassUnchanged) {
  for (const TerminalOverride terminal : {TerminalOverride::kNotTerminal, TerminalOverride::kAsk}) {
    for (const ReceivedCase& c : kReceivedCases) {
      ConsoleCapture console;  // a memory stream or a temporary file: no terminal
      console_state().terminal = terminal;
      EXPECT_FALSE(console_is_terminal());
      console_write_received(c.raw.data(), c.raw.size());
      EXPECT_EQ(console.take_out(), c.raw) << c.what;
    }
  }
}

}  // namespace
}  // namespace kvx
