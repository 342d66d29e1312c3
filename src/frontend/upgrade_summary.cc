#include "frontend/upgrade_summary.h"

#include <cstdio>
#include <string>

#include "dataflash/layout.h"
#include "platform/console.h"

namespace kvx {

namespace {

std::string version_text(const std::optional<uint32_t>& version) {
  if (!version) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(*version));
  return text;
}

// The serial number is the board's text: written through the terminal filter, then padded.
void print_serial_number(const std::string& sn) {
  if (sn.empty()) {
    console_printf("%-*s", static_cast<int>(dflash::kSnWidth), "-");
    return;
  }
  console_write_received(sn.data(), sn.size());
  if (sn.size() < dflash::kSnWidth)
    console_printf("%*s", static_cast<int>(dflash::kSnWidth - sn.size()), "");
}

}  // namespace

void print_upgrade_summary(std::span<const BoardUpgradeRecord> records) {
  console_printf(
      "\nBoard  SN             Firmware before  Firmware after  Data flash  Seconds  "
      "Result\n");
  size_t upgraded = 0;
  for (const BoardUpgradeRecord& r : records) {
    console_printf("%02u     ", static_cast<unsigned>(r.index));
    print_serial_number(r.serial_number);
    const std::string before = r.found_in_loader ? "loader" : version_text(r.firmware_before);
    console_printf("  %-15s  %-14s  %-10s  ", before.c_str(),
                   version_text(r.firmware_after).c_str(), step_name(r.dataflash).shown);
    if (r.result == BoardResult::kNotStarted) {
      console_printf("%7s  %s\n", "-", result_name(r).shown);
    } else {
      console_printf("%7.1f  %s\n", r.milliseconds / 1000.0, result_name(r).shown);
    }
    if (r.result == BoardResult::kUpgraded) ++upgraded;
  }
  console_printf("%zu of %zu boards upgraded\n", upgraded, records.size());
}

}  // namespace kvx
