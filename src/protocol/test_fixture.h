#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "protocol/board.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "support/console_capture.h"
#include "support/scripted_port.h"

namespace kvx {

/// A fresh board whose channel goes to a scripted port, and a captured console.
class ProtocolTest : public ::testing::Test {
 protected:
  /// Scripts one legacy exchange of the frame (group, code, payload) answered with the correct
  /// echo (or `echo` when given), `status` and `answer_payload`.
  void expect_command(uint8_t group, uint8_t code, uint32_t status,
                      std::vector<uint8_t> answer_payload, std::vector<uint8_t> payload = {},
                      int echo = -1) {
    const auto frame = testing::request_frame(group, code, payload);
    const uint16_t e = echo >= 0 ? static_cast<uint16_t>(echo) : testing::byte_sum(frame);
    testing::expect_legacy_exchange(port, frame, testing::mcu_answer(e, status, answer_payload));
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  testing::ConsoleCapture console;
  testing::ScriptedPort port;
  Board board{&port, console};
};

}  // namespace kvx
