#pragma once

// A fake controller driver behind the driver interface's seam: it opens the links it is given,
// decodes every request envelope (failing the test on a malformed one), answers from its own
// settings and, for pass-through and enclosure requests, from a virtual board. Every call is
// recorded.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/windows/driver_layout.h"
#include "channel/windows/driver_library.h"
#include "platform/bytes.h"
#include "sim/virtual_driver.h"

namespace kvx::testing {

struct DriverCall {
  enum Kind { kOpen, kIoctl, kClose } kind = kOpen;
  std::string path;  // kOpen
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = 0;                 // kIoctl: the control code of the call
  uint32_t function = 0;          // kIoctl: the function code in the envelope
  uint32_t controller = 0;        // kIoctl on the wrapper device: the controller id in front
  std::vector<uint8_t> envelope;  // kIoctl: as the driver received it
};

/// One device link the fake driver offers.
struct FakeLink {
  bool answers_version = true;
  std::optional<std::vector<uint32_t>> port_controllers;  // 0x964; none: the request fails
  std::optional<std::vector<uint32_t>> device_ids;        // 0x93C; none: the request fails
  std::optional<uint32_t> controller_count = 0u;          // 0x901; none: the request fails
};

/// A SCSI port link that says which controllers it serves.
inline FakeLink serving(std::vector<uint32_t> controllers) {
  FakeLink link;
  link.port_controllers = std::move(controllers);
  return link;
}

struct FakeDriver {
  std::map<std::string, FakeLink> links;
  DWORD platform = VER_PLATFORM_WIN32_NT;
  DWORD major = 10;
  DWORD minor = 0;
  uint32_t version = sim::kDriverVersion;
  std::optional<std::array<uint8_t, driver::kCapabilitySize>> capability;  // none: 0x913 fails
  sim::VirtualDriver* board = nullptr;  // none: pass-through answers nothing, count fails
  std::deque<DWORD> failures;           // errors of the next requests (0: answered)
  DWORD fail_every_request = 0;
  std::optional<DWORD> reported;       // byte count the driver reports, instead of its own
  void (*during_request)() = nullptr;  // runs inside every request, before it is answered
  void (*after_open)() = nullptr;      // runs when a link has been opened

  std::vector<DriverCall> calls;
  std::vector<uint32_t> pauses;
  std::map<HANDLE, std::string> open;
  uintptr_t next_handle = 0x1000;

  std::vector<const DriverCall*> ioctls(uint32_t function) const {
    std::vector<const DriverCall*> found;
    for (const DriverCall& c : calls) {
      if (c.kind == DriverCall::kIoctl && c.function == function) found.push_back(&c);
    }
    return found;
  }
  size_t count(DriverCall::Kind kind) const {
    size_t n = 0;
    for (const DriverCall& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }
  HANDLE handle_of(const std::string& path) const {
    for (const auto& [h, p] : open) {
      if (p == path) return h;
    }
    return INVALID_HANDLE_VALUE;
  }
};

inline FakeDriver& fake_driver() {
  static FakeDriver fake;
  return fake;
}

namespace fake_detail {

namespace env = driver::envelope;

inline HANDLE WINAPI create_file(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                                 DWORD disposition, DWORD, HANDLE) {
  FakeDriver& f = fake_driver();
  EXPECT_EQ(access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE)) << path;
  EXPECT_EQ(share, static_cast<DWORD>(FILE_SHARE_READ)) << path;
  EXPECT_EQ(disposition, static_cast<DWORD>(OPEN_EXISTING)) << path;
  DriverCall call;
  call.path = path;
  if (f.links.count(path) == 0) {
    f.calls.push_back(call);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  call.handle = reinterpret_cast<HANDLE>(f.next_handle);
  f.next_handle += 0x10;
  f.open[call.handle] = path;
  f.calls.push_back(call);
  if (f.after_open != nullptr) f.after_open();
  return call.handle;
}

inline BOOL WINAPI close_handle(HANDLE handle) {
  FakeDriver& f = fake_driver();
  EXPECT_EQ(f.open.count(handle), 1u) << "closing a handle the driver never gave";
  f.open.erase(handle);
  DriverCall call;
  call.kind = DriverCall::kClose;
  call.handle = handle;
  f.calls.push_back(call);
  return TRUE;
}

inline BOOL WINAPI get_version(LPOSVERSIONINFOA info) {
  const FakeDriver& f = fake_driver();
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
      info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwPlatformId = f.platform;
  info->dwMajorVersion = f.major;
  info->dwMinorVersion = f.minor;
  return TRUE;
}

inline void sleep_ms(uint32_t ms) {
  fake_driver().pauses.push_back(ms);
}

inline BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

inline void put_list(std::span<uint8_t> out, const std::vector<uint32_t>& items) {
  store_le32(out, 0, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) store_le32(out, 4 + 4 * i, items[i]);
}

// Answers one decoded request into `out`; `data` is the byte count delivered when it differs
// from the whole output area. false with the last error set when the driver refuses.
inline BOOL answer(const FakeLink& link, uint32_t function, std::span<const uint8_t> in,
                   std::span<uint8_t> out, size_t* data) {
  FakeDriver& f = fake_driver();
  switch (function) {
    case driver::kGetVersion:
      if (!link.answers_version) return fail(ERROR_INVALID_FUNCTION);
      store_le32(out, 0, f.version);
      return TRUE;
    case driver::kGetCapability:
      if (!f.capability) return fail(ERROR_INVALID_FUNCTION);
      std::copy(f.capability->begin(), f.capability->end(), out.begin());
      return TRUE;
    case driver::kGetPortControllers:
      if (!link.port_controllers) return fail(ERROR_INVALID_FUNCTION);
      put_list(out, *link.port_controllers);
      return TRUE;
    case driver::kGetDeviceIds:
      if (!link.device_ids) return fail(ERROR_INVALID_FUNCTION);
      put_list(out, *link.device_ids);
      return TRUE;
    case driver::kGetControllerCount:
      if (!link.controller_count) return fail(ERROR_INVALID_FUNCTION);
      store_le32(out, 0, *link.controller_count);
      return TRUE;
    case driver::kGetControllerInfo:
      return TRUE;
    case driver::kGetEnclosureCount:
      if (f.board == nullptr) return fail(ERROR_INVALID_FUNCTION);
      store_le32(out, 0, f.board->enclosure_count(load_le32(in, 0)));
      return TRUE;
    case driver::kPassThrough: {
      if (f.board == nullptr) {
        *data = 0;
        return TRUE;
      }
      uint32_t returned = 0;
      if (f.board->transaction(in.first<sim::kPassThroughSize>(),
                               out.first<sim::kPassThroughSize>(), &returned) != 0) {
        return fail(ERROR_IO_DEVICE);
      }
      *data = returned;
      return TRUE;
    }
    default:
      ADD_FAILURE() << "unknown function " << std::hex << function;
      return fail(ERROR_INVALID_FUNCTION);
  }
}

inline BOOL WINAPI device_io_control(HANDLE handle, DWORD code, LPVOID in_buffer, DWORD in_size,
                                     LPVOID out_buffer, DWORD out_size, LPDWORD reported,
                                     LPOVERLAPPED overlapped) {
  FakeDriver& f = fake_driver();
  EXPECT_EQ(in_buffer, out_buffer);
  EXPECT_EQ(in_size, out_size);
  EXPECT_EQ(overlapped, nullptr);
  std::span<uint8_t> whole(static_cast<uint8_t*>(out_buffer), out_size);
  DriverCall call;
  call.kind = DriverCall::kIoctl;
  call.handle = handle;
  call.code = code;
  call.envelope.assign(whole.begin(), whole.end());
  const bool wrapper = code != driver::kIoctlScsiMiniport;
  std::span<uint8_t> h = whole;
  if (wrapper) {
    call.controller = load_le32(whole, env::kWrapperController);
    h = whole.subspan(env::kWrapperPrefix);
  }
  call.function = load_le32(h, env::kControlCode);
  f.calls.push_back(call);
  const uint32_t in_length = load_le32(h, env::kInputLength);
  const uint32_t out_length = load_le32(h, env::kOutputLength);
  const bool well_formed =
      h.size() >= env::kInput && load_le32(h, env::kHeaderLength) == env::kControlHeaderSize &&
      std::memcmp(h.data() + env::kSignature, env::kSignatureText, env::kSignatureSize) == 0 &&
      load_le32(h, env::kTimeout) == env::kTimeoutSeconds && load_le32(h, env::kReturnCode) == 0 &&
      load_le32(h, env::kLength) == in_length + out_length + env::kLengthFieldsSize &&
      h.size() == env::kInput + in_length + out_length && (!wrapper || code == call.function);
  if (!well_formed) {
    ADD_FAILURE() << "malformed envelope, function " << std::hex << call.function;
    return fail(ERROR_INVALID_PARAMETER);
  }
  auto link = f.open.find(handle);
  if (link == f.open.end()) return fail(ERROR_INVALID_HANDLE);
  if (f.during_request != nullptr) f.during_request();
  DWORD error = f.fail_every_request;
  if (error == 0 && !f.failures.empty()) {
    error = f.failures.front();
    f.failures.pop_front();
  }
  if (error != 0) return fail(error);
  std::span<const uint8_t> in = h.subspan(env::kInput, in_length);
  std::span<uint8_t> out = h.subspan(env::kInput + in_length, out_length);
  size_t data = out_length;
  if (!answer(f.links[link->second], call.function, in, out, &data)) return FALSE;
  const size_t header = whole.size() - in_length - out_length;
  *reported = f.reported ? *f.reported : static_cast<DWORD>(header + in_length + data);
  return TRUE;
}

}  // namespace fake_detail

/// Puts a fresh fake driver behind the driver interface (whose state starts anew).
inline FakeDriver& install_fake_driver() {
  driver_library().reset();
  fake_driver() = FakeDriver{};
  DriverSeam& seam = driver_library().seam;
  seam.create_file = fake_detail::create_file;
  seam.device_io_control = fake_detail::device_io_control;
  seam.close_handle = fake_detail::close_handle;
  seam.get_version = fake_detail::get_version;
  seam.sleep_ms = fake_detail::sleep_ms;
  return fake_driver();
}

/// Closes what the driver interface holds (through the fake) and puts the real calls back.
inline void remove_fake_driver() {
  driver_library().reset();
  EXPECT_TRUE(fake_driver().open.empty()) << "links left open";
}

}  // namespace kvx::testing
