#include "protocol/executor.h"

#include <gtest/gtest.h>

#include <array>

#include "protocol/test_fixture.h"

namespace kvx {
namespace {

using Executor = ProtocolTest;

TEST_F(Executor, AnnouncesThenRuns) {
  expect_command(0x00, 0xA6, 0, {1, 4, 5, 0, 0, 0, 0, 0});
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_EQ(execute_command(0, kFwVersion, params.data(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(console.take_out(),
            "=====current required cmd(17) FW_VERSION=====\n"
            "Firmware version:01.45\n");
}

TEST_F(Executor, RowsWithoutOperation_AnnouncedAndFail) {
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_FALSE(operation_available(kReserved));
  EXPECT_EQ(execute_command(0, kReserved, params.data(), 0, nullptr, nullptr), -1);
  EXPECT_EQ(execute_command(0, kCommandCount, params.data(), 0, nullptr, nullptr), -1);
  EXPECT_FALSE(operation_available(kCommandCount));
  EXPECT_EQ(console.take_out(),
            "=====current required cmd(11) =====\n"
            "=====current required cmd(55) =====\n");
  EXPECT_EQ(port.log(), "") << "nothing is sent";
}

TEST_F(Executor, IdentityRowsAvailable) {
  for (uint32_t index :
       {kGetMac, kGetFwInfo, kGetSn, kFwVersion, kDeviceId, kCapability, kGetIpaddr, kGetMessage,
        kNetDevMsg, kGetOemData, kGetPortInfo, kGetPname}) {
    EXPECT_TRUE(operation_available(index)) << index;
  }
  for (uint32_t index : {kUpdateAprom, kReserved, kUpdateDataFlash}) {
    EXPECT_FALSE(operation_available(index)) << index;
  }
}

TEST_F(Executor, ControlProvisioningAndHostStatusRowsAvailable) {
  for (uint32_t index :
       {kLedControl,      kBeepControl,     kFanControl,    kTempControl,    kUpdateMac,
        kUpdateBootFlag,  kUpdateSn,        kUpdateConfig,  kReset,          kSimpleWrite,
        kSimpleRead,      kUpdateAlias,     kUpdateOemData, kUpdatePname,    kClearDiskStatus,
        kWriteDiskStatus, kWriteRaidStatus, kWritePcieInfo, kWriteDiskModel, kWriteDiskSn,
        kWriteDiskInfo,   kWriteRaidInfo,   kGetRaidIndex,  kGetRaidInfo,    kGetRaidStatus,
        kGetPcieInfo,     kGetDiskStatus,   kGetDiskModel,  kGetDiskSn,      kGetDiskInfo}) {
    EXPECT_TRUE(operation_available(index)) << index;
  }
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
int32_t fake_operation(uint32_t, uint32_t index, const uint8_t*, uint32_t count,
                       uint32_t* handle_slot, TargetDescriptor*) {
  g_seen_count = static_cast<int32_t>(count);
  g_seen_handle_slot = handle_slot;
  return index == kSetUpdateTarget ? 0 : -1;
}

TEST_F(Executor, InstalledOperations) {
  install_operation(kSetUpdateTarget, fake_operation);
  install_operation(kGetSn, fake_operation);  // rows held here are not replaced
  EXPECT_TRUE(operation_available(kSetUpdateTarget));
  uint32_t handle = 0;
  TargetDescriptor target;
  std::array<uint8_t, kParameterAreaSize> params{};
  EXPECT_EQ(execute_command(0, kSetUpdateTarget, params.data(), 1234, &handle, &target), 0);
  EXPECT_EQ(g_seen_count, 1234);
  EXPECT_EQ(g_seen_handle_slot, &handle);
  expect_command(0x00, 0xE3, 0, {});
  EXPECT_EQ(execute_command(0, kGetSn, params.data(), 0, nullptr, nullptr), 0);
  console.take_out();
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
