#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

/// First byte of a FAN CONTROL request: what the MCU is asked to do. Either get gives the whole
/// fan status; "get cnt", "get mode" and "get lhspeed" ask it this way.
enum FanRequest : uint8_t {
  kFanGetSpeed = 0,
  kFanSetSpeed = 1,
  kFanGetCountAndSettings = 2,
  kFanSetMode = 3,
  kFanSetLowHigh = 4,
};

/// First byte of a BEEP CONTROL request: read the beeper, or switch it (the second byte says how).
enum BeepRequest : uint8_t { kBeepGet = 0, kBeepSet = 1 };

/// First byte of a TEMP CONTROL request that sets the thresholds (low and high follow).
inline constexpr uint8_t kTempSet = 1;

// Board control: LEDs, beeper, fans, temperature thresholds, configuration, reset and the raw test
// frame. Each runs on its own table row and prints what the MCU answered; 0 or -1.

int32_t led_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t beep_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t fan_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t temp_control(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t update_config(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
/// Writes RESET and reads nothing: the MCU restarts instead of answering.
int32_t reset_target(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
/// Writes the 12-byte test frame (header and up to 8 bytes); always 0.
int32_t run_test_write(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
/// A plain 8-byte read of whatever the MCU holds; prints only in verbose mode.
int32_t run_test_read(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (the board's own devices, restarts and the test
/// loopback).
std::span<const OperationRow> control_operations();

}  // namespace kvx
