/*
 * Gives the tool a process-wide interface to the controller driver, opened lazily on the first
 * request. driver_ensure_initialised runs initialise once it is needed: the platform version picks
 * wrapper device or SCSI port links, open_links fills the slot table, and then the capability
 * record, driver version and device map are read. Every request goes through driver_request, which
 * holds the cross-process request mutex, builds one envelope buffer that the driver reads and
 * overwrites, picks a handle from the slot table and copies the output area back. All state lives
 * in the single DriverLibraryState, which reset returns to its defaults. Per-enclosure named
 * mutexes hold a board's exchanges together between driver_lock_exchange and
 * driver_unlock_exchange.
 */
#include "channel/windows/driver_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace kvx {

namespace {

namespace env = driver::envelope;

// The version the library reports when its request failed: all ones, like a failed count.
constexpr uint32_t kVersionFailed = 0xFFFFFFFFu;
// A request failing with ERROR_GEN_FAILURE is sent up to four times in all, with a 500 ms pause
// before each of the three retries, so at most 1.5 s of pauses.
constexpr int kGenFailureRetries = 3;
constexpr uint32_t kGenFailurePauseMs = 500;
constexpr uint32_t kPassThroughRetryPauseMs = 1;
// An NT platform below this major version whose minor version is 0 counts as early NT.
constexpr DWORD kFirstModernMajor = 6;
constexpr const char* kWrapperLinks[] = {"\\\\.\\link374", "\\\\.\\KvxWrap"};

// kAbandoned is returned after wait_for has already released the mutex, so the caller owns nothing
// in that case.
enum class MutexWait { kHeld, kBusy, kAbandoned, kFailed };

// The one place a Windows error code becomes text of ours.
std::string windows_error(DWORD code) {
  return "(Windows error " + std::to_string(code) + ")";
}

// A null mutex gives kFailed without waiting; WAIT_FAILED and any other result also map to
// kFailed, leaving WaitForSingleObject's last error for the caller to report.
MutexWait wait_for(HANDLE mutex, DWORD timeout_ms) {
  if (mutex == nullptr) return MutexWait::kFailed;
  switch (WaitForSingleObject(mutex, timeout_ms)) {
    case WAIT_OBJECT_0:
      return MutexWait::kHeld;
    case WAIT_TIMEOUT:
      return MutexWait::kBusy;
    case WAIT_ABANDONED:
      // Ours now, but its last owner died holding it: what it was doing is unknown.
      ReleaseMutex(mutex);
      return MutexWait::kAbandoned;
    default:
      return MutexWait::kFailed;
  }
}

// Releases a mutex that a wait gave us when it goes, whichever way the holder leaves; the
// caller's last error stays as it set it.
class MutexRelease {
 public:
  explicit MutexRelease(HANDLE mutex) : mutex_(mutex) {}
  // Saves and restores the last error around ReleaseMutex, so the error of a failed driver request
  // still reaches its caller after the release.
  ~MutexRelease() {
    const DWORD error = GetLastError();
    ReleaseMutex(mutex_);
    SetLastError(error);
  }
  MutexRelease(const MutexRelease&) = delete;
  MutexRelease& operator=(const MutexRelease&) = delete;

 private:
  HANDLE mutex_;
};

// An id of 8 or more, or an empty slot, falls back to slot 0: controller 9 gets slot 0's handle.
// Slot 0 may itself be empty, and driver_request then refuses the request.
HANDLE slot_handle(uint32_t controller) {
  const DriverLibraryState& lib = driver_library();
  if (controller < kDriverSlots && lib.slots[controller].handle != INVALID_HANDLE_VALUE) {
    return lib.slots[controller].handle;
  }
  return lib.slots[0].handle;
}

// The span must hold the header plus input plus output_size bytes. The output area is not written
// here and keeps the buffer's zeroes. Example: 4 input bytes and 4 output bytes give a length
// field of 16; on the wrapper device the whole header starts 4 bytes in, after the controller id.
void store_envelope(std::span<uint8_t> envelope, bool wrapper, uint32_t controller,
                    uint32_t function, std::span<const uint8_t> input, size_t output_size) {
  std::span<uint8_t> h = envelope;
  if (wrapper) {
    store_le32(envelope, env::kWrapperController, controller);
    h = envelope.subspan(env::kWrapperPrefix);
  }
  store_le32(h, env::kHeaderLength, env::kControlHeaderSize);
  std::memcpy(h.data() + env::kSignature, env::kSignatureText, env::kSignatureSize);
  store_le32(h, env::kTimeout, env::kTimeoutSeconds);
  store_le32(h, env::kControlCode, function);
  store_le32(h, env::kReturnCode, 0);
  store_le32(h, env::kLength,
             static_cast<uint32_t>(input.size() + output_size + env::kLengthFieldsSize));
  store_le32(h, env::kInputLength, static_cast<uint32_t>(input.size()));
  store_le32(h, env::kOutputLength, static_cast<uint32_t>(output_size));
  std::copy(input.begin(), input.end(), h.begin() + env::kInput);
}

// Removing the handle from `opened` keeps reset from closing it a second time.
void close_link(HANDLE handle) {
  DriverLibraryState& lib = driver_library();
  lib.seam.close_handle(handle);
  std::erase(lib.opened, handle);
}

// The handle enters `opened` before the version probe so close_link can take it out again. A link
// that opens but does not answer the version request counts as absent. The probe passes the handle
// explicitly because no slot holds it yet, and it needs the request mutex that open_links creates
// first.
HANDLE open_link(const char* path) {
  DriverLibraryState& lib = driver_library();
  HANDLE h = lib.seam.create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  lib.opened.push_back(h);
  std::array<uint8_t, 4> version{};
  if (driver_request(0, driver::kGetVersion, {}, version, nullptr, h) != 0) {
    close_link(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void close_all_links() {
  DriverLibraryState& lib = driver_library();
  while (!lib.opened.empty()) close_link(lib.opened.back());
  lib.slots = {};
}

// Asks a SCSI port which controllers it serves and gives it their slots. false when the port
// did not say (the request is then not asked of later ports).
bool assign_by_controllers(HANDLE handle, int port) {
  // The count is read as signed: a failed request, 0 or a negative count clears port_map_in_use.
  // At most 32 ids are read, and ids of 8 or more are dropped: the answer {2, 1, 9} gives slot 1
  // this handle and ignores 9.
  DriverLibraryState& lib = driver_library();
  std::array<uint8_t, 4> input{};
  store_le32(input, 0, driver::kMaxPortControllers);
  std::array<uint8_t, driver::kPortControllersAnswerSize> answer{};
  const int32_t count =
      driver_request(0, driver::kGetPortControllers, input, answer, nullptr, handle) == 0
          ? static_cast<int32_t>(load_le32(answer, 0))
          : 0;
  if (count <= 0) {
    lib.port_map_in_use = false;
    return false;
  }
  const uint32_t listed =
      std::min<uint32_t>(static_cast<uint32_t>(count), driver::kMaxPortControllers);
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t id = load_le32(answer, 4 + 4 * i);
    if (id < kDriverSlots) lib.slots[id] = {handle, port};
  }
  return true;
}

// Ports 0 to 127 are tried, and a port that does not open is skipped. On early NT each link takes
// the next free slot, and once an assignment leaves no slot free the function returns false. Later
// systems point every slot at each new link in turn, so the link opened last serves all slots.
bool open_scsi_links() {
  DriverLibraryState& lib = driver_library();
  for (int port = 0; port < kScsiPorts; ++port) {
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\Scsi%d:", port);
    HANDLE h = open_link(path);
    if (h == INVALID_HANDLE_VALUE) continue;
    if (lib.port_map_in_use && assign_by_controllers(h, port)) continue;
    if (lib.early_nt) {
      auto is_free = [](const DriverSlot& s) { return s.handle == INVALID_HANDLE_VALUE; };
      auto free_slot = std::find_if(lib.slots.begin(), lib.slots.end(), is_free);
      if (free_slot != lib.slots.end()) *free_slot = {h, port};
      // A full table means more controllers than this platform's table takes.
      if (std::none_of(lib.slots.begin(), lib.slots.end(), is_free)) return false;
    } else {
      lib.slots.fill({h, port});
    }
  }
  return true;
}

// The critical section and the request mutex are made once and kept across calls; slots and the
// device map count start anew. Off NT, the wrapper links are tried in order and the first that
// answers the version request takes slot 0. An SCSI failure closes every link opened so far.
bool open_links() {
  DriverLibraryState& lib = driver_library();
  lib.slots = {};
  lib.device_map_count = 0;
  if (!lib.map_lock_ready) {
    InitializeCriticalSection(&lib.map_lock);
    lib.map_lock_ready = true;
  }
  if (lib.request_mutex == nullptr) {
    lib.request_mutex = create_restricted_mutex(kRequestMutexName);
    if (lib.request_mutex == nullptr) return false;
  }
  if (!lib.nt_family) {
    for (const char* path : kWrapperLinks) {
      HANDLE h = open_link(path);
      if (h != INVALID_HANDLE_VALUE) {
        lib.slots[0].handle = h;
        return true;
      }
    }
    return false;
  }
  if (open_scsi_links()) return true;
  close_all_links();
  return false;
}

// The basic query alone decides nt_family; the extended query runs only on NT. If it fails,
// early_nt keeps its earlier value.
void read_platform_version() {
  DriverLibraryState& lib = driver_library();
  OSVERSIONINFOA basic{};
  basic.dwOSVersionInfoSize = sizeof basic;
  lib.nt_family = lib.seam.get_version(&basic) && basic.dwPlatformId == VER_PLATFORM_WIN32_NT;
  if (!lib.nt_family) return;
  OSVERSIONINFOEXA extended{};
  extended.dwOSVersionInfoSize = sizeof extended;
  if (lib.seam.get_version(reinterpret_cast<OSVERSIONINFOA*>(&extended))) {
    lib.early_nt = extended.dwMajorVersion < kFirstModernMajor && extended.dwMinorVersion == 0;
  }
}

// The first u32 of the record sent is its size, 44; only bytes beyond it can differ in the
// driver's answer.
void read_capability() {
  DriverLibraryState& lib = driver_library();
  std::array<uint8_t, driver::kCapabilitySize> record{};
  store_le32(record, 0, driver::kCapabilitySize);
  std::array<uint8_t, driver::kCapabilitySize> answer{};
  // A driver without the request gets the record of one that starts the event thread.
  lib.capability =
      driver_request(0, driver::kGetCapability, record, answer, nullptr) == 0 ? answer : record;
}

// Adds the devices behind one link to the map; the number the driver listed.
uint32_t map_devices(size_t slot, HANDLE handle) {
  DriverLibraryState& lib = driver_library();
  std::array<uint8_t, 4> input{};
  store_le32(input, 0, driver::kMaxDeviceIds);
  std::vector<uint8_t> answer(driver::kDeviceIdsAnswerSize);
  if (driver_request(static_cast<uint32_t>(slot), driver::kGetDeviceIds, input, answer, nullptr,
                     handle) != 0) {
    return 0;
  }
  const uint32_t count = std::min(load_le32(answer, 0), driver::kMaxDeviceIds);
  for (uint32_t i = 0; i < count && lib.device_map_count < kDeviceMapSize; ++i) {
    lib.device_map[lib.device_map_count++] = {load_le32(answer, 4 + 4 * i),
                                              static_cast<uint32_t>(slot)};
  }
  return count;
}

// Only issues the count and information requests; the information records are not kept, and a
// count above 8 is cut to 8.
void enumerate_controllers(Console& console, size_t slot, HANDLE handle) {
  std::array<uint8_t, 4> count_answer{};
  if (driver_request(static_cast<uint32_t>(slot), driver::kGetControllerCount, {}, count_answer,
                     nullptr, handle) != 0) {
    console.message(Severity::kError, "KVX_IOCTL_GET_CONTROLLER_COUNT failed %i\n",
                    static_cast<int>(slot));
    return;
  }
  // No more controllers than slots can be addressed, whatever the driver claims.
  const uint32_t count = std::min<uint32_t>(load_le32(count_answer, 0), kDriverSlots);
  for (uint32_t c = 0; c < count; ++c) {
    std::array<uint8_t, 4> input{};
    store_le32(input, 0, c);
    std::array<uint8_t, driver::kControllerInfoSize> info{};
    // The management library goes on from here to find the devices behind the controller.
    (void)driver_request(static_cast<uint32_t>(slot), driver::kGetControllerInfo, input, info,
                         nullptr, handle);
  }
}

// Each distinct handle is asked once, at its lowest slot: when all eight slots share one link,
// only slot 0 is asked. map_lock keeps driver_device_slot from reading a half-built map.
void build_device_map(Console& console) {
  DriverLibraryState& lib = driver_library();
  EnterCriticalSection(&lib.map_lock);
  lib.device_map_count = 0;
  for (size_t s = 0; s < kDriverSlots; ++s) {
    HANDLE h = lib.slots[s].handle;
    if (h == INVALID_HANDLE_VALUE) continue;
    auto first = std::find_if(lib.slots.begin(), lib.slots.end(),
                              [h](const DriverSlot& other) { return other.handle == h; });
    if (static_cast<size_t>(first - lib.slots.begin()) != s) continue;
    if (map_devices(s, h) == 0) enumerate_controllers(console, s, h);
  }
  LeaveCriticalSection(&lib.map_lock);
}

// The order matters: the platform version chooses the link kind before open_links, and the
// capability and version requests go to slot 0, which only open_links fills. initialised is set
// before the version check, so a failing version check does not make driver_ensure_initialised run
// initialise again.
bool initialise(Console& console) {
  DriverLibraryState& lib = driver_library();
  if (lib.debug_level != 0) {
    console.print("KVXDEV---->");
    console.print("Dll(V3.1.2.0) Init portName = %s, isNewCode=%d\n", "(null)", 1);
  }
  read_platform_version();
  if (!open_links()) return false;
  read_capability();
  lib.no_event_thread = (lib.capability[driver::kCapabilityFlags] & driver::kCapNoEventThread) != 0;
  lib.initialised = true;
  std::array<uint8_t, 4> version{};
  if (driver_request(0, driver::kGetVersion, {}, version, nullptr) != 0 ||
      load_le32(version, 0) == kVersionFailed) {
    return false;
  }
  lib.driver_version = load_le32(version, 0);
  build_device_map(console);
  // The controller management library takes over here (plug-and-play object, event thread,
  // driver parameters from DrvSvr.ini); the MCU channel needs none of it.
  return true;
}

}  // namespace

// Links are closed through the current seam, which may be a fake; mutexes go through the real
// CloseHandle. Default construction then also restores the real seam calls.
void DriverLibraryState::reset() {
  while (!opened.empty()) {
    seam.close_handle(opened.back());
    opened.pop_back();
  }
  if (request_mutex != nullptr) CloseHandle(request_mutex);
  for (HANDLE m : exchange_mutexes) {
    if (m != nullptr) CloseHandle(m);
  }
  if (map_lock_ready) DeleteCriticalSection(&map_lock);
  *this = DriverLibraryState{};
}

DriverLibraryState& driver_library() {
  // Per process: the driver's library is loaded once into the process, and the exchange mutexes
  // it opens are the machine's, shared by every board context.
  static DriverLibraryState state;
  return state;
}

std::string exchange_mutex_name(uint32_t controller, uint8_t enclosure) {
  return "Local\\kvx-exchange-" + std::to_string(controller) + "-" + std::to_string(enclosure);
}

void driver_sleep_ms(uint32_t ms) {
  const DriverSeam& seam = driver_library().seam;
  if (seam.sleep_ms != nullptr) {
    seam.sleep_ms(ms);
  } else {
    platform_sleep_ms(ms);
  }
}

// Each call retries the whole initialisation until one run succeeds.
bool driver_ensure_initialised(Console& console) {
  return driver_library().initialised || initialise(console);
}

// The mutex wait has no timeout. An abandoned mutex gives ERROR_ABANDONED_WAIT_0, so callers can
// tell it from other failures. Size example: 4 input and 4 output bytes make 44 bytes on an SCSI
// link and 48 on the wrapper device.
int driver_request(uint32_t controller, uint32_t function, std::span<const uint8_t> input,
                   std::span<uint8_t> output, uint32_t* returned, HANDLE handle) {
  DriverLibraryState& lib = driver_library();
  switch (wait_for(lib.request_mutex, INFINITE)) {
    case MutexWait::kHeld:
      break;
    case MutexWait::kAbandoned:
      SetLastError(ERROR_ABANDONED_WAIT_0);
      return -1;
    default:
      return -1;
  }
  const MutexRelease release(lib.request_mutex);
  const bool wrapper = !lib.nt_family;
  const size_t header = (wrapper ? env::kWrapperPrefix : 0) + env::kInput;
  const size_t size = header + input.size() + output.size();
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]());
  if (buffer == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  std::span<uint8_t> envelope(buffer.get(), size);
  store_envelope(envelope, wrapper, controller, function, input, output.size());
  if (handle == INVALID_HANDLE_VALUE) {
    handle = wrapper ? lib.slots[0].handle : slot_handle(controller);
  }
  // The wrapper device takes the function code as its control code; an SCSI link takes the
  // miniport code and finds the function inside the envelope.
  const DWORD code = wrapper ? function : driver::kIoctlScsiMiniport;
  DWORD reported = 0;
  BOOL done = FALSE;
  // A slot without a link is never handed to the driver: all ones is also this process's
  // pseudo-handle.
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else {
    for (int retry = 0;; ++retry) {
      done = lib.seam.device_io_control(handle, code, buffer.get(), static_cast<DWORD>(size),
                                        buffer.get(), static_cast<DWORD>(size), &reported, nullptr);
      if (done || GetLastError() != ERROR_GEN_FAILURE || retry == kGenFailureRetries) break;
      driver_sleep_ms(kGenFailurePauseMs);
    }
  }
  if (!done) return -1;
  // The output area follows the header and input. `returned` counts reported bytes beyond that
  // point: reported 44 with answer at 40 gives 4, and a report of 40 or less gives 0.
  const size_t answer = header + input.size();
  std::copy_n(envelope.begin() + static_cast<ptrdiff_t>(answer), output.size(), output.begin());
  if (returned != nullptr) {
    *returned = reported > answer ? static_cast<uint32_t>(reported - answer) : 0;
  }
  return 0;
}

// Returns 0 when initialisation fails and all ones when the request fails.
uint32_t kvx_get_version(Console& console) {
  if (!driver_ensure_initialised(console)) return 0;
  std::array<uint8_t, 4> version{};
  if (driver_request(0, driver::kGetVersion, {}, version, nullptr) != 0) return kVersionFailed;
  return load_le32(version, 0);
}

// The request's first byte is the controller id. A failure is retried once after 1 ms, unless the
// request mutex was abandoned.
int kvx_i2c_passthrough(Console& console, PassThroughIn request, PassThroughOut response,
                        uint32_t* returned) {
  *returned = 0;
  if (!driver_ensure_initialised(console)) return -1;
  int rc = driver_request(request[0], driver::kPassThrough, request, response, returned);
  // A process that died inside a request may have left the MCU mid-transfer: no second attempt.
  if (rc < 0 && GetLastError() != ERROR_ABANDONED_WAIT_0) {
    driver_sleep_ms(kPassThroughRetryPauseMs);
    rc = driver_request(request[0], driver::kPassThrough, request, response, returned);
  }
  return rc;
}

uint32_t kvx_get_enclosure_count(Console& console, uint32_t controller) {
  if (!driver_ensure_initialised(console)) return kEnclosureCountFailed;
  std::array<uint8_t, 4> input{};
  store_le32(input, 0, controller);
  std::array<uint8_t, 4> count{};
  if (driver_request(controller, driver::kGetEnclosureCount, input, count, nullptr) != 0) {
    return kEnclosureCountFailed;
  }
  return load_le32(count, 0);
}

// Linear search; the lock is taken only once open_links has created it.
uint32_t driver_device_slot(uint32_t device_id) {
  if (device_id == 0) return 0;
  DriverLibraryState& lib = driver_library();
  uint32_t slot = 255;
  if (lib.map_lock_ready) EnterCriticalSection(&lib.map_lock);
  for (size_t i = 0; i < lib.device_map_count; ++i) {
    if (lib.device_map[i].device_id == device_id) {
      slot = lib.device_map[i].slot;
      break;
    }
  }
  if (lib.map_lock_ready) LeaveCriticalSection(&lib.map_lock);
  return slot;
}

// The ACL is sized for two allowed ACEs with the largest possible SIDs. If the named mutex already
// exists, CreateMutexA opens it and ignores these security attributes.
HANDLE create_restricted_mutex(const char* name) {
  alignas(DWORD) std::array<BYTE, SECURITY_MAX_SID_SIZE> system_sid{};
  alignas(DWORD) std::array<BYTE, SECURITY_MAX_SID_SIZE> admins_sid{};
  DWORD system_size = system_sid.size();
  DWORD admins_size = admins_sid.size();
  constexpr DWORD kAclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
  alignas(DWORD) std::array<BYTE, kAclSize> acl_bytes{};
  ACL* acl = reinterpret_cast<ACL*>(acl_bytes.data());
  SECURITY_DESCRIPTOR descriptor{};
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid.data(), &system_size) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_sid.data(), &admins_size) ||
      !InitializeAcl(acl, kAclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, system_sid.data()) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, admins_sid.data()) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return CreateMutexA(&attributes, FALSE, name);
}

// The mutex name always uses controller 0. A uint8_t enclosure always indexes inside the 256
// entries. After kHeld the caller must call driver_unlock_exchange; an abandoned mutex was already
// released by wait_for and is reported as a failure.
ExchangeLock driver_lock_exchange(uint8_t enclosure, uint32_t timeout_ms, std::string* error) {
  DriverLibraryState& lib = driver_library();
  HANDLE& mutex = lib.exchange_mutexes[enclosure];
  const std::string board = "board " + std::to_string(enclosure);
  if (mutex == nullptr) {
    mutex = create_restricted_mutex(exchange_mutex_name(0, enclosure).c_str());
    if (mutex == nullptr) {
      *error = "cannot make the exchange lock of " + board + " " + windows_error(GetLastError());
      return ExchangeLock::kFailed;
    }
  }
  switch (wait_for(mutex, timeout_ms)) {
    case MutexWait::kHeld:
      return ExchangeLock::kHeld;
    case MutexWait::kBusy:
      return ExchangeLock::kBusy;
    case MutexWait::kAbandoned:
      *error = "the exchange lock of " + board + " was left by a process that ended mid-exchange";
      return ExchangeLock::kFailed;
    case MutexWait::kFailed:
      break;
  }
  *error = "cannot wait for the exchange lock of " + board + " " + windows_error(GetLastError());
  return ExchangeLock::kFailed;
}

// Does nothing for an enclosure whose mutex was never made.
void driver_unlock_exchange(uint8_t enclosure) {
  HANDLE mutex = driver_library().exchange_mutexes[enclosure];
  if (mutex != nullptr) ReleaseMutex(mutex);
}

}  // namespace kvx
