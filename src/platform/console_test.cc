#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_capture.h"

namespace kvx {
namespace {

using testing::ConsoleCapture;

// C0 controls and DEL but NUL, tab and line feed; bytes from 0x80 on (UTF-8) pass.
const std::string kReceived("A\x1b[1m\0\t\n\r\b\x07\x7f\x80\xC3\xA6~", 15);
const std::string kShown("A?[1m\0\t\n????\x80\xC3\xA6~", 15);

TEST(ConsoleReceived, OnATerminal_ControlCharactersShowAsQuestionMarks) {
  ConsoleCapture console;
  console_state().terminal = TerminalOverride::kTerminal;
  console_write_received(kReceived.data(), kReceived.size());
  // The tool's own texts are not filtered.
  console_printf("\r%s\b", "own");
  console_write("\x1b", 1);
  EXPECT_EQ(console.take_out(), kShown + "\rown\b\x1b");
}

TEST(ConsoleReceived, NotATerminal_BytesPassUnchanged) {
  for (const TerminalOverride terminal : {TerminalOverride::kNotTerminal, TerminalOverride::kAsk}) {
    ConsoleCapture console;  // a memory stream or a temporary file: no terminal
    console_state().terminal = terminal;
    EXPECT_FALSE(console_is_terminal());
    console_write_received(kReceived.data(), kReceived.size());
    EXPECT_EQ(console.take_out(), kReceived);
  }
}

}  // namespace
}  // namespace kvx
