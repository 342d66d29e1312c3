#include "frontend/upgrade_front_end.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "channel/device_channel.h"
#include "frontend/banner.h"
#include "frontend/file_load.h"
#include "frontend/port_setup.h"
#include "frontend/source_array.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "protocol/identity_ops.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"
#include "update/upgrade_operations.h"

namespace kvx {

namespace {

constexpr size_t kSnBufferBytes = 32;
constexpr uint32_t kBeforeDataflashPauseMs = 5000;
constexpr const char* kProductName = "Falcet 512";

using SnBuffer = std::array<char, kSnBufferBytes>;

int refuse_form() {
  console_printf("This operation NOT permitted!!!\n");
  return 1;
}

int print_help() {
  console_printf("Command format as below: \n");
  console_printf("kvx_cli.exe \n");
  return 1;
}

// The serial number is the board's text: printed as a C string, through the terminal filter.
void print_sn(const SnBuffer& sn) {
  console_write_received(sn.data(), std::strlen(sn.data()));
}

// The line that opens a board's upgrade: the board named by its serial number, or by its index
// when no serial number is held for it.
void announce_board(const SnBuffer* sn, uint32_t index) {
  console_printf("Start to upgrade firmware of Stellamar Controller ");
  if (sn == nullptr) {
    console_printf("index %02d \n", static_cast<int>(index));
    return;
  }
  console_printf("SN(");
  print_sn(*sn);
  console_printf(")\n");
}

void read_sn(SnBuffer& sn) {
  sn.fill(0);
  (void)get_sn(0, kGetSn, nullptr, 0,
               std::span<uint8_t>(reinterpret_cast<uint8_t*>(sn.data()), sn.size()));
}

// The board now runs the new application: checked silently, so the printed lines stay those of
// the run.
bool firmware_confirmed() {
  const int32_t opened = drv_open_device(kBuiltinI2cDevice);
  if (opened < 0) return false;
  const uint32_t handle = static_cast<uint32_t>(opened);
  uint32_t device_id = 0;
  uint32_t version = 0;
  const bool ok = query_device_id(handle, device_id) == 0 &&
                  query_firmware_version(handle, version) == 0 &&
                  device_id == kApplicationDeviceId && version == kNewFirmwareVersion;
  drv_close_device(handle);
  return ok;
}

int32_t run_aprom_step(const UpgradeImages& images) {
  const int32_t result =
      aprom_upgrade_operation(images.aprom.data(), static_cast<uint32_t>(images.aprom.size()));
  // An MCU that refused the announcement lets the step complete with nothing sent.
  if (result != 0 || outcome_state().nonzero_status_reported)
    upgrade_run_state().step_failed = true;
  return result;
}

void run_dataflash_step(const UpgradeImages& images) {
  channel_port().sleep_ms(kBeforeDataflashPauseMs);
  const bool firmware_ok = firmware_confirmed();
  const int32_t result = dataflash_upgrade_operation(
      images.dataflash.data(), static_cast<uint32_t>(images.dataflash.size()));
  if (!firmware_ok || result != 0 || outcome_state().nonzero_status_reported ||
      update_state().readback_differs) {
    upgrade_run_state().step_failed = true;
  }
}

// A board count the listing cannot serve ends the run before any board is touched.
bool count_usable(uint32_t count) {
  if (count == 0) {
    console_printf("No board found: nothing to upgrade\n");
  } else if (count == kEnclosureCountFailed) {
    console_printf("The board count could not be read: nothing to upgrade\n");
  } else if (count > kMaxBoards) {
    console_printf("%u boards found, more than the %u this tool upgrades: nothing to upgrade\n",
                   static_cast<unsigned>(count), static_cast<unsigned>(kMaxBoards));
  } else {
    return true;
  }
  return false;
}

int upgrade_one_board(const UpgradeImages& images) {
  SnBuffer sn;
  read_sn(sn);
  announce_board(&sn, 0);
  const int32_t result = run_aprom_step(images);
  if (result != 0) return result;
  run_dataflash_step(images);
  return 0;
}

int upgrade_all(const UpgradeImages& images) {
  uint32_t extended = 0;
  switch (probe_driver_version(kBuiltinI2cDevice, 0, &extended)) {
    case 0:
      break;
    case -1:
      console_printf("Driver not ready, or no device!\n");
      return 1;
    case -2:
      console_printf(
          "[Warning] Please upgrade driver to v1.2.29.0, now only support one card upgrade!\n");
      return upgrade_one_board(images);
    case -3:
      console_printf("Bad device type input!\n");
      return 1;
    default:
      console_printf("Unexpected driver probe result!\n");
      return 1;
  }
  uint32_t count = 0;
  (void)proble_driver_enclosure_cnt(kBuiltinI2cDevice, 0, &count);
  if (!count_usable(count)) return 1;

  console_printf("\nFound %d pcs of Stellamar Controllers.\n", static_cast<int>(count));
  console_printf("Index     Product       SN\n");
  console_printf("-----------------------------------\n");
  std::array<std::optional<SnBuffer>, kMaxBoards> sns;
  for (uint32_t i = 0; i < count; ++i) {
    SnBuffer& sn = sns[i].emplace();
    internal_set_enclosureID(kBuiltinI2cDevice, 0, i);
    read_sn(sn);
    console_printf("%02d        %s      ", static_cast<int>(i), kProductName);
    print_sn(sn);
    console_printf("\n");
  }
  console_printf("\n\n");
  if (extended != 1) return upgrade_one_board(images);

  for (uint32_t i = count; i >= 1; --i) {
    const uint32_t b = i - 1;
    announce_board(sns[b] ? &*sns[b] : nullptr, b);
    sns[b].reset();
    internal_set_enclosureID(kBuiltinI2cDevice, 0, b);
    const int32_t result = run_aprom_step(images);
    if (result != 0) return result;
    run_dataflash_step(images);
  }
  return 0;
}

// Letter case aside, as a file system that ignores it would see two names.
bool same_file_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Every name is checked before any file is written: a refused second name must not leave the
// first file's array behind, and two inputs must not write one output.
bool conversion_names_usable(const char* first, const char* second) {
  std::array<SourceArrayNames, 2> names;
  const std::array<const char*, 2> files = {first, second};
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::strlen(files[i]) > kFileNameLimit) {
      console_printf("file name %s is longer than %zu characters\n", files[i], kFileNameLimit);
      return false;
    }
    if (!source_array_names(files[i], &names[i])) return false;
  }
  if (same_file_name(names[0].output, names[1].output)) {
    console_printf("generate array for %s failed: %s writes %s too\n", second, first,
                   names[0].output.c_str());
    return false;
  }
  return true;
}

int convert_file(const char* name) {
  uint32_t size = 0;
  if (!load_transfer_file(name, size)) return 1;
  return generate_source_array(transfer_state().buffer.data(), transfer_state().image_length,
                               name) == 0
             ? 0
             : 1;
}

}  // namespace

UpgradeRunState& upgrade_run_state() {
  static UpgradeRunState state;
  return state;
}

int upgrade_front_end(int argc, char** argv, const UpgradeImages& images) {
  switch (argc) {
    case 1:
      return upgrade_all(images);
    case 2:
      return std::strcmp(argv[1], "help") == 0 ? print_help() : refuse_form();
    case 3:
      return refuse_form();
    case 4:
      if (std::strcmp(argv[3], "gen") != 0) return refuse_form();
      if (!conversion_names_usable(argv[1], argv[2])) return 1;
      if (convert_file(argv[1]) != 0) return 1;
      return convert_file(argv[2]);
    default:
      return print_help();
  }
}

int upgrade_main(int argc, char** argv, const UpgradeImages& images) {
  upgrade_run_state().reset();
  install_update_operations();
  print_banner();
  argc = take_verbose_switch(argc, argv);
  // Only the upgrade form reaches a board; KVX_PORT is not looked at for the others.
  if (argc == 1 && !install_port_from_setting()) return kUpgradeExitRefused;
  return upgrade_exit_status(upgrade_front_end(argc, argv, images));
}

int upgrade_exit_status(int result) {
  if (upgrade_run_state().step_failed) return kUpgradeExitFailed;
  if (result == 0) return kUpgradeExitDone;
  return result == 1 ? kUpgradeExitRefused : kUpgradeExitFailed;
}

}  // namespace kvx
