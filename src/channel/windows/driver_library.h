#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "channel/driver_port.h"
#include "channel/windows/driver_layout.h"
#include "platform/console.h"

namespace kvx {

/// The calls through which the driver port reaches the controller driver, and its clock. Real by
/// default; tests put a fake driver behind them. The version query is here too: it alone decides
/// between the SCSI port links and the wrapper device, and a process cannot choose what Windows
/// reports to it.
struct DriverSeam {
  decltype(&::CreateFileA) create_file = ::CreateFileA;
  decltype(&::DeviceIoControl) device_io_control = ::DeviceIoControl;
  decltype(&::CloseHandle) close_handle = ::CloseHandle;
  decltype(&::GetVersionExA) get_version = ::GetVersionExA;
  void (*sleep_ms)(uint32_t ms) = nullptr;  // nullptr: a real sleep
};

/// One controller slot of the handle table.
struct DriverSlot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int32_t scsi_port = -1;
};

/// One (device ID, controller slot) pair of the device map.
struct DeviceMapEntry {
  uint32_t device_id = 0;
  uint32_t slot = 0;
};

inline constexpr size_t kDriverSlots = 8;
inline constexpr size_t kDeviceMapSize = 256;
inline constexpr int kScsiPorts = 128;

/// Process-wide state of the controller driver interface. Nothing is opened before the first
/// request; what is opened stays open until the process ends (or a test resets it).
struct DriverLibraryState {
  bool initialised = false;
  // Windows NT or later: the driver is reached through the SCSI port links. Otherwise (Windows
  // 9x) through the wrapper device, whose requests carry the controller id in front.
  bool nt_family = false;
  // NT 4.0 or Windows 2000 (an NT before Vista with minor version 0): each SCSI port link takes
  // the next free controller slot, where later systems point every slot at it.
  bool early_nt = false;
  uint32_t driver_version = 0;
  // Nonzero: the library announces its start-up on the console. Never changed by the tool.
  int32_t debug_level = 0;
  std::array<uint8_t, driver::kCapabilitySize> capability{};
  // The driver's capability record asks its management library not to start the thread that
  // waits for driver events; kept for that library, the MCU channel starts no thread either way.
  bool no_event_thread = false;
  std::array<DriverSlot, kDriverSlots> slots{};
  std::vector<HANDLE> opened;  // every link open now, also those no slot holds any more
  bool port_map_in_use = true;
  std::array<DeviceMapEntry, kDeviceMapSize> device_map{};
  size_t device_map_count = 0;
  HANDLE request_mutex = nullptr;
  bool map_lock_ready = false;
  CRITICAL_SECTION map_lock{};
  std::array<HANDLE, 256> exchange_mutexes{};  // one per enclosure, made on first use
  DriverSeam seam;

  /// Closes what is open and returns to the initial state (the seam too).
  void reset();
};
DriverLibraryState& driver_library();

/// Name of the mutex that serialises every driver request of every process.
inline constexpr const char* kRequestMutexName = "kvxdev2ioctlmutex";
/// Name of the mutex holding one board's exchanges together.
std::string exchange_mutex_name(uint32_t controller, uint8_t enclosure);

/// Runs the lazy initialisation when it has not succeeded yet, saying on `console` what went
/// wrong. false when it failed.
[[nodiscard]] bool driver_ensure_initialised(Console& console);

/// One driver request: `function` code for controller id `controller`, on `handle` or (when
/// INVALID_HANDLE_VALUE) on the controller's slot. 0 done, -1 failed (the last error says why).
int driver_request(uint32_t controller, uint32_t function, std::span<const uint8_t> input,
                   std::span<uint8_t> output, uint32_t* returned,
                   HANDLE handle = INVALID_HANDLE_VALUE);

/// The three operations the device channel needs.
uint32_t kvx_get_version(Console& console);
int kvx_i2c_passthrough(Console& console, PassThroughIn request, PassThroughOut response,
                        uint32_t* returned);
uint32_t kvx_get_enclosure_count(Console& console, uint32_t controller);

/// Slot of a device ID in the device map: 0 for ID 0, 255 for an ID the map does not hold.
uint32_t driver_device_slot(uint32_t device_id);

/// A pause of the driver interface, through the seam's clock.
void driver_sleep_ms(uint32_t ms);

/// Creates (or opens) a named mutex that only SYSTEM and Administrators may use. nullptr on
/// failure (the last error says why).
HANDLE create_restricted_mutex(const char* name);

/// Holds or releases one board's exchange mutex.
[[nodiscard]] ExchangeLock driver_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                                std::string* error);
void driver_unlock_exchange(uint8_t enclosure);

}  // namespace kvx
