/*
 * Drives WindowsDriverPort against a fake driver and checks several things: the exact request
 * envelopes, how controller ids are routed to links, the retry schedules, the initialisation
 * fallbacks and the device map. It also checks the named request and per-board exchange mutexes:
 * their access lists, abandonment, and serialisation across threads and processes. Each fixture
 * test installs the fake in SetUp and removes it in TearDown; tests with several cases reinstall
 * it between cases. bring_up triggers initialisation through version() and then empties the fake's
 * call and pause logs, so later expectations count only the test's own calls. One test runs this
 * same executable as a child process to show the request mutex serialises processes.
 */
#include "channel/windows/windows_driver_port.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "channel/windows/driver_layout.h"
#include "channel/windows/driver_library.h"
#include "channel/windows/fake_driver_test.h"
#include "support/console_capture.h"

namespace kvx {
namespace {

using testing::DriverCall;
using testing::FakeDriver;
using testing::FakeLink;

// Device names the fake can serve; the SCSI port names differ only in their number.
constexpr const char* kScsi0 = "\\\\.\\Scsi0:";
constexpr const char* kScsi1 = "\\\\.\\Scsi1:";
constexpr const char* kScsi3 = "\\\\.\\Scsi3:";
constexpr const char* kScsi5 = "\\\\.\\Scsi5:";
constexpr const char* kLink374 = "\\\\.\\link374";
constexpr const char* kKvxWrap = "\\\\.\\KvxWrap";
// What version() and enclosure_count() are expected to return when the request fails or finds
// nothing to count.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Makes the fake report the non-NT platform id, which sends initialisation to the wrapper links
// instead of the SCSI port links.
void as_wrapper_platform(FakeDriver& f) {
  f.platform = VER_PLATFORM_WIN32_WINDOWS;
  f.major = 4;
  f.minor = 10;
}

// Byte 0 carries the controller id that routing reads, as PassThrough_RoutedByControllerId shows;
// the rest of the request is the same on every call.
std::array<uint8_t, kPassThroughSize> request_for(uint8_t controller) {
  std::array<uint8_t, kPassThroughSize> request{};
  request[0] = controller;
  request[1] = 0x40;
  request[2] = 0x4D;
  return request;
}

class DriverInterface : public ::testing::Test {
 protected:
  // The fixture keeps a pointer because several tests replace the fake midway.
  void SetUp() override { fake_ = &testing::install_fake_driver(); }
  void TearDown() override { testing::remove_fake_driver(); }

  // Brings the interface up and forgets what that took.
  void bring_up() {
    // version() is the first call to the interface, so it runs initialisation; a zero result means
    // initialisation failed.
    ASSERT_NE(port_.version(), 0u);
    fake_->calls.clear();
    fake_->pauses.clear();
  }
  // Returns the driver's result code; the returned byte count is copied out only when a place for
  // it is given.
  int pass_through(uint8_t controller, uint32_t* returned = nullptr) {
    auto request = request_for(controller);
    std::array<uint8_t, kPassThroughSize> response{};
    uint32_t count = 0;
    int rc = port_.i2c_transaction(request, response, &count);
    if (returned != nullptr) *returned = count;
    return rc;
  }

  FakeDriver* fake_ = nullptr;
  testing::ConsoleCapture console_;
  // Declared after console_ so the console it points at is built first, since members are built in
  // declaration order.
  WindowsDriverPort port_{console_};
};

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) {
  return std::vector<uint8_t>(list);
}

// The same envelope as the wrapper device takes it: the controller id in front.
std::vector<uint8_t> for_wrapper(uint8_t controller, const std::vector<uint8_t>& envelope) {
  // Four bytes precede the envelope and only the first is set: for controller 2 and a 44-byte
  // envelope the result is 48 bytes starting 2, 0, 0, 0.
  std::vector<uint8_t> v(4 + envelope.size(), 0);
  v[0] = controller;
  std::copy(envelope.begin(), envelope.end(), v.begin() + 4);
  return v;
}

TEST_F(DriverInterface, Envelope_ExactBytesOnBothLinkKinds) {
  // Enclosure count of controller 2: header, signature, timeout 120, function code, return code
  // 0, lengths 4 + 4 + 8, input 4, output 4, the controller index, the output area.
  const std::vector<uint8_t> scsi_envelope =
      bytes({0x1C, 0,    0,    0,    'K',  'V', 'X', '-', 'C', 'T', 'R', 'L', 120, 0, 0,
             0,    0xF4, 0x24, 0x70, 0x03, 0,   0,   0,   0,   16,  0,   0,   0,   4, 0,
             0,    0,    4,    0,    0,    0,   2,   0,   0,   0,   0,   0,   0,   0});
  const std::vector<uint8_t> wrapper_envelope = for_wrapper(2, scsi_envelope);
  // Pass-through header: function 0x930, lengths 255 + 255 + 8, then the request.
  const std::vector<uint8_t> scsi_passthrough_header = bytes(
      {0x1C, 0,    0, 0, 'K', 'V', 'X',  '-',  'C', 'T', 'R',  'L', 120, 0, 0,    0, 0xC0, 0x24,
       0x70, 0x03, 0, 0, 0,   0,   0x06, 0x02, 0,   0,   0xFF, 0,   0,   0, 0xFF, 0, 0,    0});
  const std::vector<uint8_t> wrapper_passthrough_header = for_wrapper(3, scsi_passthrough_header);
  struct Case {
    bool wrapper;
    const char* link;
    DWORD count_code;
    DWORD passthrough_code;
    const std::vector<uint8_t>& count_envelope;
    const std::vector<uint8_t>& passthrough_header;
  };
  // The SCSI port link takes both requests under one control code, while the wrapper link uses a
  // different code for each and puts the controller id in front.
  const Case cases[] = {
      {false, kScsi1, 0x0004D008, 0x0004D008, scsi_envelope, scsi_passthrough_header},
      {true, kLink374, 0x037024F4, 0x037024C0, wrapper_envelope, wrapper_passthrough_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Each link kind gets a fresh fake, so the single call recorded after bring_up is the one
    // under test.
    fake_ = &testing::install_fake_driver();
    if (c.wrapper) as_wrapper_platform(*fake_);
    fake_->links[c.link] = {};
    bring_up();
    const HANDLE link = fake_->handle_of(c.link);
    EXPECT_EQ(port_.enclosure_count(2), kAllOnes);  // the fake has no board to count
    ASSERT_EQ(fake_->calls.size(), 1u);
    EXPECT_EQ(fake_->calls[0].handle, link);
    EXPECT_EQ(fake_->calls[0].code, c.count_code);
    EXPECT_EQ(fake_->calls[0].envelope, c.count_envelope);

    fake_->calls.clear();
    auto request = request_for(3);
    // Marking the last request byte makes a short or shifted copy of the request show in the
    // envelope.
    request[254] = 0xA5;
    std::array<uint8_t, kPassThroughSize> response{};
    uint32_t returned = 0;
    EXPECT_EQ(port_.i2c_transaction(request, response, &returned), 0);
    ASSERT_EQ(fake_->calls.size(), 1u);
    EXPECT_EQ(fake_->calls[0].code, c.passthrough_code);
    // The expected pass-through envelope is the header, the whole request, then a zeroed response
    // area of the same size.
    std::vector<uint8_t> expected(c.passthrough_header.size() + 2 * kPassThroughSize, 0);
    std::copy(c.passthrough_header.begin(), c.passthrough_header.end(), expected.begin());
    std::copy(request.begin(), request.end(), expected.begin() + c.passthrough_header.size());
    EXPECT_EQ(fake_->calls[0].envelope, expected);
  }
}

TEST_F(DriverInterface, PassThrough_RoutedByControllerId) {
  fake_->links[kScsi0] = testing::serving({0});
  fake_->links[kScsi3] = testing::serving({2, 5, 9});
  bring_up();
  struct Case {
    uint8_t controller;
    const char* link;
  };
  // Scsi3 claims controllers 2, 5 and 9, yet 9 routes to slot 0, so an id past the routing table
  // never reaches the link that claims it.
  const Case cases[] = {
      {0, kScsi0},   {2, kScsi3}, {5, kScsi3}, {1, kScsi0},  // slot 1 has no link
      {7, kScsi0},   {8, kScsi0}, {9, kScsi0},               // ids past the table: slot 0
      {255, kScsi0},
  };
  for (const Case& c : cases) {
    fake_->calls.clear();
    EXPECT_EQ(pass_through(c.controller), 0);
    ASSERT_EQ(fake_->calls.size(), 1u);
    EXPECT_EQ(fake_->calls[0].handle, fake_->handle_of(c.link)) << int{c.controller};
  }
}

TEST_F(DriverInterface, GeneralFailures_RetriedOnSchedule) {
  struct Case {
    const char* name;
    std::deque<DWORD> failures;
    DWORD fail_every_request;
    int result;
    size_t calls;
    std::vector<uint32_t> pauses;
  };
  // A general failure is retried after 500 ms pauses; the endless case makes eight attempts with a
  // 1 ms pause after the fourth, two rounds of four. Any other error earns one retry after 1 ms,
  // and a second error ends the request after two calls.
  const Case cases[] = {
      {"two general failures", {ERROR_GEN_FAILURE, ERROR_GEN_FAILURE}, 0, 0, 3, {500, 500}},
      {"endless general failure", {}, ERROR_GEN_FAILURE, -1, 8, {500, 500, 500, 1, 500, 500, 500}},
      {"other error: second attempt only", {ERROR_ACCESS_DENIED}, 0, 0, 2, {1}},
      {"other error twice", {ERROR_ACCESS_DENIED, ERROR_IO_DEVICE}, 0, -1, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->links[kScsi0] = {};
    bring_up();
    // The failures are set only after bring_up, so initialisation itself succeeds.
    fake_->failures = c.failures;
    fake_->fail_every_request = c.fail_every_request;
    // Only success or failure is compared, not the exact failing code.
    EXPECT_EQ(pass_through(0) == 0 ? 0 : -1, c.result);
    EXPECT_EQ(fake_->count(DriverCall::kIoctl), c.calls);
    EXPECT_EQ(fake_->pauses, c.pauses);
    // Reinstalling gives the next case an empty fake with no failures left over.
    fake_ = &testing::install_fake_driver();
  }
}

TEST_F(DriverInterface, ReturnedCount_IsWhatFollowsHeaderAndInput) {
  constexpr DWORD kBefore = 36 + 255;  // header and input on a SCSI port link
  struct Case {
    DWORD reported;
    uint32_t returned;
  };
  // kBefore is 291, the 36-byte header plus the 255-byte input. A reported 355 gives 64, anything
  // at or below 291 (such as 10) gives 0, and 4291 is clamped to 255.
  const Case cases[] = {
      {kBefore + 64, 64},   {kBefore + 1, 1},      {kBefore, 0}, {10, 0},
      {kBefore + 255, 255}, {kBefore + 4000, 255},  // never past the buffer
  };
  fake_->links[kScsi0] = {};
  bring_up();
  for (const Case& c : cases) {
    fake_->reported = c.reported;
    // Seeded with 99 so a count left unwritten would show.
    uint32_t returned = 99;
    EXPECT_EQ(pass_through(0, &returned), 0);
    EXPECT_EQ(returned, c.returned) << c.reported;
  }
}

TEST_F(DriverInterface, NoPortToControllerAnswer_LastAnsweringPortServesAll) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint32_t>> answer;
  };
  const Case cases[] = {{"request refused", std::nullopt}, {"count 0", std::vector<uint32_t>{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only Scsi0's answer varies: refusing the query and answering with no controllers must behave
    // alike.
    fake_->links[kScsi0].port_controllers = c.answer;
    fake_->links[kScsi1].answers_version = false;
    fake_->links[kScsi3] = testing::serving({1});
    fake_->links[kScsi5] = {};
    // No bring_up here, because the checks below need the log of initialisation itself.
    ASSERT_NE(port_.version(), 0u);
    // Asked of the first answering port only; a link that does not answer is closed.
    EXPECT_EQ(fake_->ioctls(driver::kGetPortControllers).size(), 1u);
    EXPECT_EQ(fake_->open.count(fake_->handle_of(kScsi1)), 0u);
    for (uint8_t controller = 0; controller < 10; ++controller) {
      fake_->calls.clear();
      EXPECT_EQ(pass_through(controller), 0);
      ASSERT_EQ(fake_->calls.size(), 1u);
      // Even controller 1, which Scsi3 claims, goes to Scsi5, the last port that answered.
      EXPECT_EQ(fake_->calls[0].handle, fake_->handle_of(kScsi5)) << int{controller};
    }
    // A fresh fake so the second case initialises from scratch.
    fake_ = &testing::install_fake_driver();
  }
}

TEST_F(DriverInterface, WrapperDevice_FallsBackToSecondLink) {
  as_wrapper_platform(*fake_);
  // The first wrapper link opens but does not answer the version query, so initialisation moves on
  // to KvxWrap.
  fake_->links[kLink374].answers_version = false;
  fake_->links[kKvxWrap] = {};
  bring_up();
  EXPECT_EQ(pass_through(6), 0);
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].handle, fake_->handle_of(kKvxWrap));
  // The fake records the controller id that the wrapper request carried.
  EXPECT_EQ(fake_->calls[0].controller, 6u);
  // The SCSI port links are never tried off the NT family.
  EXPECT_EQ(fake_->open.size(), 1u);
}

TEST_F(DriverInterface, InitialisationFailure_RetriedOnlyBeforeTheFlag) {
  // Wrapper device with no link: fails while opening, so the next call starts again.
  as_wrapper_platform(*fake_);
  EXPECT_EQ(port_.version(), 0u);
  // Each attempt tries both wrapper links, so the open count grows by two per call: 2, 4, then 6
  // after three calls.
  EXPECT_EQ(fake_->count(DriverCall::kOpen), 2u);
  EXPECT_EQ(port_.enclosure_count(0), kAllOnes);
  EXPECT_EQ(fake_->count(DriverCall::kOpen), 4u);
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 7;
  EXPECT_NE(port_.i2c_transaction(request_for(0), response, &returned), 0);
  // A failed pass-through zeroes the returned count, overwriting the 7.
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(fake_->count(DriverCall::kOpen), 6u);
  EXPECT_EQ(fake_->count(DriverCall::kIoctl), 0u);

  // NT family with no SCSI port: fails at the version query, after the flag. Later calls do
  // not open anything again and reach no driver.
  fake_ = &testing::install_fake_driver();
  EXPECT_EQ(port_.version(), 0u);
  // Every SCSI port link is tried once, and none opens.
  EXPECT_EQ(fake_->count(DriverCall::kOpen), static_cast<size_t>(kScsiPorts));
  fake_->calls.clear();
  // With the flag set, version() now fails at once with all ones instead of zero, and reaches no
  // driver.
  EXPECT_EQ(port_.version(), kAllOnes);
  EXPECT_EQ(port_.enclosure_count(0), kAllOnes);
  EXPECT_EQ(fake_->calls.size(), 0u);

  // A port that answers while opening but not at the version query: the flag is set, so the
  // next call goes straight to that port.
  fake_ = &testing::install_fake_driver();
  fake_->links[kScsi0] = {};
  // Link test, port-to-controller (refused: no answer set), capability (refused), version.
  fake_->failures = {0, 0, 0, ERROR_INVALID_FUNCTION};
  EXPECT_EQ(port_.version(), 0u);
  fake_->calls.clear();
  // sim::kDriverVersion is what the fake answers once no failure is left.
  EXPECT_EQ(port_.version(), sim::kDriverVersion);
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].function, driver::kGetVersion);
}

TEST_F(DriverInterface, EarlyNt_AppendsPortsAndFailsWhenTheTableFills) {
  fake_->major = 5;
  fake_->minor = 0;
  // Three ports on major version 5, minor 0: controllers 0 to 2 map to the ports in order, and
  // controller 3 falls back to slot 0.
  for (int p = 0; p < 3; ++p) fake_->links["\\\\.\\Scsi" + std::to_string(p) + ":"] = {};
  bring_up();
  for (uint8_t controller = 0; controller < 4; ++controller) {
    fake_->calls.clear();
    EXPECT_EQ(pass_through(controller), 0);
    ASSERT_EQ(fake_->calls.size(), 1u);
    const std::string link = "\\\\.\\Scsi" + std::to_string(controller < 3 ? controller : 0) + ":";
    EXPECT_EQ(fake_->calls[0].handle, fake_->handle_of(link)) << int{controller};
  }

  fake_ = &testing::install_fake_driver();
  fake_->major = 5;
  fake_->minor = 0;
  // Eight ports fill the table, so initialisation fails before the capability query and leaves no
  // link open.
  for (int p = 0; p < 8; ++p) fake_->links["\\\\.\\Scsi" + std::to_string(p) + ":"] = {};
  EXPECT_EQ(port_.version(), 0u);
  EXPECT_TRUE(fake_->open.empty());
  EXPECT_EQ(fake_->ioctls(driver::kGetCapability).size(), 0u);
}

TEST_F(DriverInterface, Capability_AnsweredOrDefault) {
  std::array<uint8_t, driver::kCapabilitySize> record{};
  // The first byte is the record's own size; the flag byte asks for no event thread.
  record[0] = 44;
  record[driver::kCapabilityFlags] = driver::kCapNoEventThread;
  fake_->capability = record;
  fake_->links[kScsi0] = {};
  bring_up();
  // driver_library() is the process-wide interface state, read directly to see the flag taken from
  // the record.
  EXPECT_TRUE(driver_library().no_event_thread);

  fake_ = &testing::install_fake_driver();
  fake_->links[kScsi0] = {};
  ASSERT_NE(port_.version(), 0u);
  const auto asked = fake_->ioctls(driver::kGetCapability);
  ASSERT_EQ(asked.size(), 1u);
  // The request carries a cleared record that names its own size.
  std::vector<uint8_t> input(asked[0]->envelope.begin() + 36, asked[0]->envelope.begin() + 80);
  std::vector<uint8_t> expected(driver::kCapabilitySize, 0);
  expected[0] = 44;
  EXPECT_EQ(input, expected);
  // The fake without a capability record refuses the query, and the flag keeps its default false.
  EXPECT_FALSE(driver_library().no_event_thread);
}

TEST_F(DriverInterface, DeviceMap_FromDeviceIdsOrControllerCount) {
  std::vector<uint32_t> many(200);
  // 200 ids, from 0x1000 to 0x10C7.
  for (uint32_t i = 0; i < many.size(); ++i) many[i] = 0x1000 + i;
  std::vector<uint32_t> more(100);
  // 100 ids, from 0x2000 to 0x2063.
  for (uint32_t i = 0; i < more.size(); ++i) more[i] = 0x2000 + i;
  fake_->links[kScsi0] = testing::serving({0});
  fake_->links[kScsi0].device_ids = many;
  fake_->links[kScsi1] = testing::serving({1});  // no device IDs, no controller count
  fake_->links[kScsi1].controller_count.reset();
  fake_->links[kScsi3] = testing::serving({3});  // no device IDs, three controllers
  fake_->links[kScsi3].device_ids = std::vector<uint32_t>{};
  fake_->links[kScsi3].controller_count = 3u;
  fake_->links[kScsi5] = testing::serving({5});
  fake_->links[kScsi5].device_ids = more;
  ASSERT_NE(port_.version(), 0u);
  // Scsi1 has neither device ids nor a controller count, and the failed count query is reported on
  // the console.
  EXPECT_EQ(console_.take_out(), "KVX_IOCTL_GET_CONTROLLER_COUNT failed 1\n");
  const auto infos = fake_->ioctls(driver::kGetControllerInfo);
  // Scsi3 falls back to its controller count of 3: one info request per index 0, 1 and 2, each
  // read at byte 36 after the header.
  ASSERT_EQ(infos.size(), 3u);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(infos[c]->handle, fake_->handle_of(kScsi3));
    EXPECT_EQ(load_le32(infos[c]->envelope, 36), c);
  }
  struct Case {
    uint32_t device_id;
    uint32_t slot;
  };
  // The map holds 256 pairs: 200 from Scsi0 and the first 56 from Scsi5. So 0x2037 is the last id
  // mapped, and 0x2038 gets 255, as does the unknown 0x1234.
  const Case cases[] = {
      {0, 0},        {0x1000, 0},   {0x10C7, 0}, {0x2000, 5}, {0x2037, 5},  // the 256th pair
      {0x2038, 255}, {0x1234, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(driver_device_slot(c.device_id), c.slot) << c.device_id;
}

TEST_F(DriverInterface, DebugLevel_PrintsTheInitialisationTrace) {
  fake_->links[kScsi0] = {};
  bring_up();
  // At the default debug level, initialisation prints nothing.
  EXPECT_EQ(console_.take_out(), "");

  fake_ = &testing::install_fake_driver();
  fake_->links[kScsi0] = {};
  // Set after reinstalling and before version(), so the level holds through initialisation.
  driver_library().debug_level = 1;
  ASSERT_NE(port_.version(), 0u);
  EXPECT_EQ(console_.take_out(), "KVXDEV---->Dll(V3.1.2.0) Init portName = (null), isNewCode=1\n");
}

// With the real calls and no controller driver on the machine (as under Wine), nothing answers.
TEST(DriverInterfaceRealCalls, NoControllerDriver_NotReachable) {
  // Drops state from earlier tests; the no-op sleep seam keeps the retry pauses from taking time.
  driver_library().reset();
  driver_library().seam.sleep_ms = [](uint32_t) {};
  Console console;
  WindowsDriverPort port(console);
  EXPECT_EQ(port.version(), 0u);
  std::array<uint8_t, kPassThroughSize> response{};
  uint32_t returned = 7;
  EXPECT_NE(port.i2c_transaction(request_for(0), response, &returned), 0);
  EXPECT_EQ(returned, 0u);
  // No link stays open after the failure.
  EXPECT_TRUE(driver_library().opened.empty());
  driver_library().reset();
}

// The DACL of a mutex of ours: access for SYSTEM and Administrators only.
void expect_restricted(HANDLE mutex) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // GetSecurityInfo allocates the descriptor that dacl points into, which is why it is freed with
  // LocalFree at the end.
  ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a NULL DACL lets everyone in";
  std::array<WELL_KNOWN_SID_TYPE, 2> expected = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
  // Exactly two entries, in this order, each allowing full mutex access.
  ASSERT_EQ(dacl->AceCount, expected.size());
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(MUTEX_ALL_ACCESS));
    EXPECT_TRUE(IsWellKnownSid(&allowed->SidStart, expected[i])) << i;
  }
  LocalFree(descriptor);
}

TEST_F(DriverInterface, Mutexes_OnlyForSystemAndAdministrators) {
  fake_->links[kScsi0] = {};
  bring_up();
  // The request mutex exists once the interface is up; board 4's mutex exists only after its first
  // lock.
  expect_restricted(driver_library().request_mutex);
  std::string error;
  ASSERT_EQ(port_.lock_exchange(4, 0, &error), ExchangeLock::kHeld) << error;
  port_.unlock_exchange(4);
  expect_restricted(driver_library().exchange_mutexes[4]);
}

// Takes a named mutex on another thread and ends that thread without releasing it.
void abandon(const std::string& name) {
  // A mutex is owned by a thread, so a thread that ends while holding it leaves it abandoned. The
  // captured reference stays valid because join waits for the thread.
  std::thread([&name] {
    HANDLE m = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    CloseHandle(m);
  }).join();
}

TEST_F(DriverInterface, AbandonedMutex_FailsOneRequestAndIsFreedAgain) {
  fake_->links[kScsi0] = {};
  bring_up();
  abandon(kRequestMutexName);
  // The wait on an abandoned mutex still grants it, but the interface fails that one request, and
  // the next version() succeeds.
  EXPECT_EQ(port_.version(), 0xFFFFFFFFu);  // the request failed without reaching the driver
  EXPECT_EQ(fake_->calls.size(), 0u);
  EXPECT_EQ(port_.version(), sim::kDriverVersion);
  // The pass-through makes no second attempt after it.
  abandon(kRequestMutexName);
  fake_->calls.clear();
  // After an abandoned mutex, the pass-through fails with no call and no pause, and the next one
  // succeeds.
  EXPECT_NE(pass_through(0), 0);
  EXPECT_EQ(fake_->calls.size(), 0u);
  EXPECT_EQ(fake_->pauses, std::vector<uint32_t>{});
  EXPECT_EQ(pass_through(0), 0);

  std::string error;
  ASSERT_EQ(port_.lock_exchange(2, 0, &error), ExchangeLock::kHeld) << error;
  port_.unlock_exchange(2);
  abandon(exchange_mutex_name(0, 2));
  // An abandoned board mutex fails one lock with an explanation; the following lock is granted.
  EXPECT_EQ(port_.lock_exchange(2, 0, &error), ExchangeLock::kFailed);
  EXPECT_EQ(error, "the exchange lock of board 2 was left by a process that ended mid-exchange");
  EXPECT_EQ(port_.lock_exchange(2, 0, &error), ExchangeLock::kHeld);
  port_.unlock_exchange(2);
}

// Whether another thread can take the request mutex at once.
bool request_mutex_free() {
  bool free = false;
  // A mutex already owned by a thread is granted again to that same thread, so the probe must run
  // on another thread.
  std::thread([&free] {
    HANDLE m = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kRequestMutexName);
    ASSERT_NE(m, nullptr);
    // Timeout 0 only tests the mutex; a grant is released at once.
    free = WaitForSingleObject(m, 0) == WAIT_OBJECT_0;
    if (free) ReleaseMutex(m);
    CloseHandle(m);
  }).join();
  return free;
}

TEST_F(DriverInterface, RequestMutex_FreeAfterEveryRequest_AFailureKeepsItsError) {
  fake_->links[kScsi0] = {};
  bring_up();
  std::array<uint8_t, 4> out{};
  EXPECT_EQ(driver_request(0, driver::kGetVersion, {}, out, nullptr), 0);
  EXPECT_TRUE(request_mutex_free());
  fake_->failures = {ERROR_IO_DEVICE};
  EXPECT_EQ(driver_request(0, driver::kGetVersion, {}, out, nullptr), -1);
  // The failed call's error code is still the last error after the mutex has been released.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  EXPECT_TRUE(request_mutex_free());
}

TEST_F(DriverInterface, ExchangeLock_PerBoardAndBounded) {
  // Manual-reset events stay signalled once set, so neither wait can miss the signal.
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    Console other_console;
    WindowsDriverPort other_port(other_console);
    std::string error;
    // Another thread takes board 3's lock through its own port.
    EXPECT_EQ(other_port.lock_exchange(3, 0, &error), ExchangeLock::kHeld) << error;
    SetEvent(taken);
    WaitForSingleObject(done, INFINITE);
    other_port.unlock_exchange(3);
  });
  ASSERT_EQ(WaitForSingleObject(taken, INFINITE), WAIT_OBJECT_0);
  std::string error;
  // With timeout 0, a board held elsewhere reports kBusy at once while board 4 is granted, so
  // locks are kept per board.
  EXPECT_EQ(port_.lock_exchange(3, 0, &error), ExchangeLock::kBusy);
  EXPECT_EQ(port_.lock_exchange(4, 0, &error), ExchangeLock::kHeld) << error;
  port_.unlock_exchange(4);
  SetEvent(done);
  other.join();
  EXPECT_EQ(port_.lock_exchange(3, 0, &error), ExchangeLock::kHeld) << error;
  port_.unlock_exchange(3);
  CloseHandle(taken);
  CloseHandle(done);
}

// Two processes: the parent holds a request in the driver while the child starts its own. The
// child sees the named mutex taken, and its requests reach the driver only after the parent's
// has left it.
constexpr const char* kChildSetting = "KVX_DRIVER_TEST_PARENT";

// Both processes build the same names from the parent's process id, so concurrent test runs do not
// share events.
std::string event_name(const char* what, DWORD parent) {
  return std::string("Local\\kvx-driver-test-") + what + "-" + std::to_string(parent);
}

// State for the parent's hook, which takes no arguments, so the state lives in a function-local
// static.
struct TwoProcesses {
  HANDLE ready = nullptr;
  HANDLE parent_left = nullptr;
  PROCESS_INFORMATION child{};
  bool child_started = false;
};
TwoProcesses& two_processes() {
  static TwoProcesses t;
  return t;
}

void parent_inside_request() {
  TwoProcesses& t = two_processes();
  // The hook fires on every request that reaches the fake; only the first one starts the child.
  if (t.child_started) return;
  t.child_started = true;
  char exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  // The child runs only the DriverMutexChild test of this same executable.
  std::string command =
      std::string("\"") + exe + "\" --gtest_filter=DriverMutexChild.* --gtest_brief=1";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &t.child));
  // Waits inside the parent's request until the child is ready to wait for the mutex, or has
  // exited.
  HANDLE either[] = {t.ready, t.child.hProcess};
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), WAIT_OBJECT_0)
      << "the child ended before it got ready";
  // Signalled before the hook returns, and so before the parent's request releases the mutex.
  SetEvent(t.parent_left);
}

TEST_F(DriverInterface, TwoProcesses_SerialisedByTheMutex) {
  TwoProcesses& t = two_processes();
  // Clears handles and flags from any earlier run of this test in the process.
  t = {};
  const DWORD me = GetCurrentProcessId();
  t.ready = CreateEventA(nullptr, TRUE, FALSE, event_name("ready", me).c_str());
  t.parent_left = CreateEventA(nullptr, TRUE, FALSE, event_name("left", me).c_str());
  // The child finds the parent's id in this setting; without it, the child test skips.
  ASSERT_EQ(_putenv_s(kChildSetting, std::to_string(me).c_str()), 0);
  fake_->links[kScsi0] = {};
  bring_up();
  // Set after bring_up, so the hook runs in the pass-through below, not during initialisation.
  fake_->during_request = parent_inside_request;
  EXPECT_EQ(pass_through(0), 0);
  ASSERT_TRUE(t.child_started);
  WaitForSingleObject(t.child.hProcess, INFINITE);
  DWORD exit_code = 1;
  GetExitCodeProcess(t.child.hProcess, &exit_code);
  // A child's failed expectations show only through its exit code.
  EXPECT_EQ(exit_code, 0u) << "the child's checks failed";
  CloseHandle(t.child.hProcess);
  CloseHandle(t.child.hThread);
  CloseHandle(t.ready);
  CloseHandle(t.parent_left);
  // Emptying the setting makes DriverMutexChild skip when the whole suite runs in this process.
  ASSERT_EQ(_putenv_s(kChildSetting, ""), 0);
}

// Handles for the child's hooks, which are plain functions and so keep their state in statics.
HANDLE& child_parent_left() {
  static HANDLE h = nullptr;
  return h;
}
HANDLE& child_ready() {
  static HANDLE h = nullptr;
  return h;
}

// The link's version request, and with it the wait for the mutex, comes right after this.
void child_opened_link() {
  SetEvent(child_ready());
}

void child_inside_request() {
  // Timeout 0: the parent must already have signalled that it left the driver.
  EXPECT_EQ(WaitForSingleObject(child_parent_left(), 0), WAIT_OBJECT_0)
      << "reached the driver while the other process was in it";
}

TEST(DriverMutexChild, RequestsAfterTheOtherProcess) {
  const char* parent = std::getenv(kChildSetting);
  if (parent == nullptr || *parent == '\0') GTEST_SKIP() << "run by TwoProcesses only";
  const DWORD parent_id = static_cast<DWORD>(std::strtoul(parent, nullptr, 10));
  child_ready() = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name("ready", parent_id).c_str());
  child_parent_left() = OpenEventA(SYNCHRONIZE, FALSE, event_name("left", parent_id).c_str());
  ASSERT_NE(child_ready(), nullptr);
  ASSERT_NE(child_parent_left(), nullptr);
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kRequestMutexName);
  ASSERT_NE(mutex, nullptr);
  // Before making its own requests, the child confirms that the parent's request holds the mutex.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the other process's request does not hold the mutex";
  CloseHandle(mutex);
  FakeDriver& fake = testing::install_fake_driver();
  fake.links[kScsi0] = {};
  fake.during_request = child_inside_request;
  // Hooks are set before version(), so the child's initialisation runs through them.
  fake.after_open = child_opened_link;
  Console console;
  WindowsDriverPort port(console);
  EXPECT_NE(port.version(), 0u);
  // The child's requests did reach the fake once the mutex was free.
  EXPECT_GT(fake.count(DriverCall::kIoctl), 0u);
  testing::remove_fake_driver();
  CloseHandle(child_ready());
  CloseHandle(child_parent_left());
}

}  // namespace
}  // namespace kvx
