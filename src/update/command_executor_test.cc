#include "update/command_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "channel/passthrough.h"
#include "channel/sim/sim_port.h"
#include "protocol/test_fixture.h"
#include "sim/mcu_routes.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using Executor = ProtocolTest;

// Every row's command has a route on the virtual board, except the rows without an operation:
// those are the commands the board never carries out.
TEST(ExecutorTable, RowsMeetBoardRoutes) {
  for (const CommandRow& row : kCommandRows) {
    SCOPED_TRACE(row.index);
    const bool none = row_operation(row.index) == nullptr;
    EXPECT_EQ(none, sim::never_answered(row.group, row.code));
    if (!none) {
      EXPECT_TRUE(sim::board_answers(row.group, row.code));
    }
  }
}

// Each row is run by one group at most: a row listed twice would run whichever group comes first.
TEST(ExecutorTable, NoRowInTwoGroups) {
  std::array<int, kCommandCount> listed{};
  for (const OperationGroup group : operation_groups()) {
    for (const OperationRow& row : group()) {
      ASSERT_LT(row.index, kCommandCount);
      ++listed[row.index];
    }
  }
  for (const CommandRow& row : kCommandRows) {
    SCOPED_TRACE(row.name);
    EXPECT_LE(listed[row.index], 1);
  }
}

// And the other way: every command the virtual board answers, in either mode, is a row the tool
// runs.
TEST(ExecutorTable, BoardRoutesMeetRows) {
  for (sim::McuMode mode : {sim::McuMode::kApplication, sim::McuMode::kLoader}) {
    for (sim::RouteTable routes : sim::mode_routes(mode)) {
      for (const sim::McuRoute& route : routes) {
        const sim::McuCommand& c = route.command;
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.group} << " " << int{c.code});
        const auto row = std::find_if(kCommandRows.begin(), kCommandRows.end(), [&](const auto& r) {
          return r.group == c.group && r.code == c.code;
        });
        ASSERT_NE(row, kCommandRows.end());
        EXPECT_TRUE(operation_available(row->index));
      }
    }
  }
}

TEST_F(Executor, AnnouncesThenRuns) {
  expect_command(0x00, 0xA6, 0, {1, 4, 5, 0, 0, 0, 0, 0});
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_EQ(execute_command(board, kFwVersion, params.data(), 0, nullptr), 0);
  EXPECT_EQ(console.take_out(),
            "=====current required cmd(17) FW_VERSION=====\n"
            "Firmware version:01.45\n");
}

TEST_F(Executor, IndexOutOfRange_AnnouncedAndFails) {
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_FALSE(operation_available(kCommandCount));
  EXPECT_EQ(execute_command(board, kCommandCount, params.data(), 0, nullptr), -1);
  EXPECT_EQ(console.take_out(), "=====current required cmd(55) =====\n");
  EXPECT_EQ(port.log(), "") << "nothing is sent";
}

TEST_F(Executor, ArgumentsReachTheOperation) {
  // Row 40 passes the OEM offset byte on; row 30 runs without any parameter bytes.
  std::array<uint8_t, kParameterAreaSize> params{};
  params[0] = 0x09;
  params[1] = 0x77;
  expect_command(0x00, 0xEA, 0, {}, {0x09});
  EXPECT_EQ(execute_command(board, kGetOemData, params.data(), 1, nullptr), 0);
  expect_command(0x10, 0x03, 0, {});
  EXPECT_EQ(execute_command(board, kNetDevMsg, params.data(), 2, nullptr), 0);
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
// (whose routes the table test above holds against the table), or has none and sends nothing.
// Each row runs on a fresh board.
TEST_F(ExecutorRows, EveryRow_RunsItsCommand_OrIsMarked) {
  SimPort sim_board(options);
  for (const CommandRow& row : kCommandRows) {
    SCOPED_TRACE(std::to_string(row.index) + " " + row.name);
    RecordingPort recorder(sim_board);
    Board row_board(&recorder, console);
    std::array<uint8_t, kParameterAreaSize> params{};
    const uint32_t count = row.request_length > kReqPayload ? row.request_length - kReqPayload : 0;
    TargetDescriptor target;
    if (row_operation(row.index) != nullptr) {
      EXPECT_TRUE(operation_available(row.index));
      (void)execute_command(row_board, row.index, params.data(), count, &target);
      ASSERT_FALSE(recorder.exchanges.empty());
      char expected[8];
      std::snprintf(expected, sizeof expected, "%02x %02x", row.group, row.code);
      // A row that writes no request only reads what the board holds; an update step sends
      // other commands around its own.
      const std::string sent = row.request_length == 0 ? "" : expected;
      EXPECT_NE(std::find(recorder.exchanges.begin(), recorder.exchanges.end(), sent),
                recorder.exchanges.end());
    } else {
      EXPECT_FALSE(operation_available(row.index));
      EXPECT_EQ(execute_command(row_board, row.index, params.data(), count, &target), -1);
      EXPECT_TRUE(recorder.exchanges.empty());
    }
    const std::string out = console.take_out();
    EXPECT_EQ(
        out.substr(0, out.find('\n') + 1),
        "=====current required cmd(" + std::to_string(row.index) + ") " + row.name + "=====\n");
  }
}

TEST_F(Executor, NonzeroStatusReported_TrackedPerCommand) {
  std::array<uint8_t, kParameterAreaSize> params{};
  expect_command(0x00, 0xE3, 1, {});
  EXPECT_EQ(execute_command(board, kGetSn, params.data(), 0, nullptr), 0);
  EXPECT_TRUE(board.outcome.nonzero_status_reported);

  expect_command(0x00, 0xE3, 0, {});
  EXPECT_EQ(execute_command(board, kGetSn, params.data(), 0, nullptr), 0);
  EXPECT_FALSE(board.outcome.nonzero_status_reported) << "each command starts clean";

  // A status that fails the operation is a failure, not a reported status.
  expect_command(0x00, 0xB1, 1, {});
  EXPECT_EQ(execute_command(board, kDeviceId, params.data(), 0, nullptr), -1);
  EXPECT_FALSE(board.outcome.nonzero_status_reported);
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
      console.set_verbose(true);  // the queries stay silent all the same
      EXPECT_EQ(device ? query_device_id(board, value) : query_firmware_version(board, value),
                c.result);
      console.set_verbose(false);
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
