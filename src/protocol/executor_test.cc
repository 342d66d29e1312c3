#include "protocol/executor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "channel/passthrough.h"
#include "channel/sim/sim_port.h"
#include "protocol/operation_table.h"
#include "protocol/test_fixture.h"
#include "sim/mcu_routes.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// Every row's command has a route on the virtual board, except the rows without an operation:
// those are the commands the board never carries out.
constexpr bool rows_meet_board_routes() {
  for (const CommandRow& row : kCommandRows) {
    const bool none = kOperationRows[row.index].source == OperationSource::kNone;
    if (none != sim::never_answered(row.group, row.code)) return false;
    if (!none && !sim::board_answers(row.group, row.code)) return false;
  }
  return true;
}
static_assert(rows_meet_board_routes());

using Executor = ProtocolTest;

TEST_F(Executor, AnnouncesThenRuns) {
  expect_command(0x00, 0xA6, 0, {1, 4, 5, 0, 0, 0, 0, 0});
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_EQ(execute_command(0, kFwVersion, params.data(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(console.take_out(),
            "=====current required cmd(17) FW_VERSION=====\n"
            "Firmware version:01.45\n");
}

TEST_F(Executor, IndexOutOfRange_AnnouncedAndFails) {
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_FALSE(operation_available(kCommandCount));
  EXPECT_EQ(execute_command(0, kCommandCount, params.data(), 0, nullptr, nullptr), -1);
  EXPECT_EQ(console.take_out(), "=====current required cmd(55) =====\n");
  EXPECT_EQ(port.log(), "") << "nothing is sent";
}

TEST_F(Executor, ArgumentsReachTheOperation) {
  // Row 40 passes the OEM offset byte on; row 30 runs without any parameter bytes.
  std::array<uint8_t, kParameterAreaSize> params{};
  params[0] = 0x09;
  params[1] = 0x77;
  expect_command(0x00, 0xEA, 0, {}, {0x09});
  EXPECT_EQ(execute_command(0, kGetOemData, params.data(), 1, nullptr, nullptr), 0);
  expect_command(0x10, 0x03, 0, {});
  EXPECT_EQ(execute_command(0, kNetDevMsg, params.data(), 2, nullptr, nullptr), 0);
  console.take_out();
}

int32_t g_seen_count = 0;
uint32_t* g_seen_handle_slot = nullptr;
TargetDescriptor* g_seen_target = nullptr;
uint32_t g_seen_index = kCommandCount;
int32_t fake_operation(uint32_t, uint32_t index, const uint8_t*, uint32_t count,
                       uint32_t* handle_slot, TargetDescriptor* target) {
  g_seen_index = index;
  g_seen_count = static_cast<int32_t>(count);
  g_seen_handle_slot = handle_slot;
  g_seen_target = target;
  return index == kSetUpdateTarget ? 0 : -1;
}

TEST_F(Executor, InstalledOperations) {
  install_operation(kSetUpdateTarget, fake_operation);
  install_operation(kGetSn, fake_operation);     // rows held here are not replaced
  install_operation(kReserved, fake_operation);  // nor is a row without operation given one
  EXPECT_TRUE(operation_available(kSetUpdateTarget));
  EXPECT_FALSE(operation_available(kReserved));
  uint32_t handle = 0;
  TargetDescriptor target;
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_EQ(execute_command(0, kSetUpdateTarget, params.data(), 1234, &handle, &target), 0);
  EXPECT_EQ(g_seen_count, 1234);
  EXPECT_EQ(g_seen_handle_slot, &handle);
  EXPECT_EQ(g_seen_target, &target);
  expect_command(0x00, 0xE3, 0, {});
  EXPECT_EQ(execute_command(0, kGetSn, params.data(), 0, nullptr, nullptr), 0);
  console.take_out();
}

/// Passes every exchange to the virtual board and notes the group and code of each frame written
/// ("" for a read that wrote nothing). Pauses take no time.
class RecordingPort final : public DriverPort {
 public:
  explicit RecordingPort(DriverPort& board) : board_(board) {}
  std::vector<std::string> exchanges;

 private:
  uint32_t do_version() override { return board_.version(); }
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    if (request[kLegacyDirection] == kDirectionWrite) {
      char text[8];
      std::snprintf(text, sizeof text, "%02x %02x", request[kLegacyData + kReqGroup],
                    request[kLegacyData + kReqCode]);
      exchanges.emplace_back(text);
    } else if (exchanges.empty()) {
      exchanges.emplace_back("");
    }
    return board_.i2c_transaction(request, response, returned);
  }
  uint32_t do_enclosure_count(uint32_t controller) override {
    return board_.enclosure_count(controller);
  }
  void do_sleep_ms(uint32_t) override {}

  DriverPort& board_;
};

/// Fresh process-wide state and the virtual board behind the channel.
class ExecutorRows : public ProtocolTest {
 protected:
  ExecutorRows() {
    options.dir = dir.path();
    options.timing.fast = true;
  }
  testing::TempDir dir;
  SimPortOptions options;
};

// Each row either runs its operation, which sends the row's own command to the virtual board
// (whose routes the static_assert above holds against the table), waits for a layer above to
// install one, or has none and sends nothing.
TEST_F(ExecutorRows, EveryRow_RunsItsCommand_OrIsMarked) {
  SimPort board(options);
  for (const CommandRow& row : kCommandRows) {
    SCOPED_TRACE(std::to_string(row.index) + " " + row.name);
    testing::reset_process_state();
    RecordingPort recorder(board);
    channel_set_port(&recorder);
    const OperationRow& op = kOperationRows[row.index];
    std::array<uint8_t, kParameterAreaSize> params{};
    const uint32_t count = row.request_length > kReqPayload ? row.request_length - kReqPayload : 0;
    uint32_t handle = 0;
    TargetDescriptor target;
    switch (op.source) {
      case OperationSource::kHere: {
        ASSERT_NE(op.operation, nullptr);
        EXPECT_TRUE(operation_available(row.index));
        (void)execute_command(0, row.index, params.data(), count, &handle, &target);
        ASSERT_FALSE(recorder.exchanges.empty());
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02x %02x", row.group, row.code);
        // A row that writes no request only reads what the board holds.
        EXPECT_EQ(recorder.exchanges.front(), row.request_length == 0 ? "" : expected);
        break;
      }
      case OperationSource::kInstalled:
        EXPECT_FALSE(operation_available(row.index));
        install_operation(row.index, fake_operation);
        EXPECT_EQ(execute_command(0, row.index, params.data(), count, &handle, &target),
                  row.index == kSetUpdateTarget ? 0 : -1);
        EXPECT_EQ(g_seen_index, row.index);
        EXPECT_TRUE(recorder.exchanges.empty());
        break;
      case OperationSource::kNone:
        EXPECT_FALSE(operation_available(row.index));
        EXPECT_EQ(execute_command(0, row.index, params.data(), count, &handle, &target), -1);
        EXPECT_TRUE(recorder.exchanges.empty());
        break;
    }
    const std::string out = console.take_out();
    EXPECT_EQ(
        out.substr(0, out.find('\n') + 1),
        "=====current required cmd(" + std::to_string(row.index) + ") " + row.name + "=====\n");
  }
  channel_set_port(nullptr);
}

TEST_F(Executor, NonzeroStatusReported_TrackedPerCommand) {
  std::array<uint8_t, kParameterAreaSize> params{};
  expect_command(0x00, 0xE3, 1, {});
  EXPECT_EQ(execute_command(0, kGetSn, params.data(), 0, nullptr, nullptr), 0);
  EXPECT_TRUE(outcome_state().nonzero_status_reported);

  expect_command(0x00, 0xE3, 0, {});
  EXPECT_EQ(execute_command(0, kGetSn, params.data(), 0, nullptr, nullptr), 0);
  EXPECT_FALSE(outcome_state().nonzero_status_reported) << "each command starts clean";

  // A status that fails the operation is a failure, not a reported status.
  expect_command(0x00, 0xB1, 1, {});
  EXPECT_EQ(execute_command(0, kDeviceId, params.data(), 0, nullptr, nullptr), -1);
  EXPECT_FALSE(outcome_state().nonzero_status_reported);
  console.take_out();
}

TEST_F(Executor, SilentQueries) {
  struct Case {
    const char* what;
    int result_code;  // channel result of the write
    int echo;         // -1: correct
    uint32_t status;
    int32_t result;
  } cases[] = {
      {"ok", 0, -1, 0, 0},
      {"channel", -1, -1, 0, -1},
      {"echo", 0, 0xB100, 0, -2},
      {"status", 0, -1, 1, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool device : {true, false}) {
      const uint8_t code = device ? 0xB1 : 0xA6;
      if (c.result_code != 0) {
        port.expect(
            {testing::legacy_request(0x4C, testing::request_frame(0x00, code)), {}, -1, -1});
      } else {
        expect_command(0x00, code, c.status, {0x01, 0x04, 0x06, 0x1F}, {},
                       c.echo >= 0 && !device ? 0xA600 : c.echo);
      }
      uint32_t value = 0xDEADBEEF;
      verbose_state().on = true;  // the queries stay silent all the same
      EXPECT_EQ(device ? query_device_id(0, value) : query_firmware_version(0, value), c.result);
      verbose_state().on = false;
      EXPECT_EQ(value, c.result != 0 ? 0xDEADBEEF : device ? 0x0104061Fu : 0x010406u);
      const std::string out = console.take_out();
      EXPECT_EQ(out,
                c.result == -1 ? "drv_read_write Failed to perform I2C transaction[W].\n" : "");
      port.verify_done();
      EXPECT_EQ(port.log(), c.result == -1 ? "T" : "T S100 T") << "default settle delay";
      port.clear_log();
    }
  }
}

}  // namespace
}  // namespace kvx
