/*
 * Prints two fixed-width tables from a span of board records: the summary after a run and the plan
 * before one. Both tables start each row the same way, with a two-digit index and a padded serial
 * number, and show a board found in its loader as "loader" instead of a version. The summary
 * counts the kUpgraded and kCurrent results as it goes. The plan tallies every action in an array
 * indexed by the action's value, then reports the upgrades plus each other action whose count is
 * not zero.
 */
#include "frontend/upgrade_summary.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "dataflash/layout.h"
#include "platform/console.h"

namespace kvx {

namespace {

// An absent version prints as "-". A value prints as eight zero-padded hex digits, e.g. 0x1203
// gives "00001203", which fits the 16-byte buffer with its terminator.
std::string version_text(const std::optional<uint32_t>& version) {
  if (!version) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(*version));
  return text;
}

// The serial number is the board's text: written through the terminal filter, then padded.
void print_serial_number(Console& console, const std::string& sn) {
  // An empty serial still fills kSnWidth columns, so the later columns stay aligned.
  if (sn.empty()) {
    console.print("%-*s", static_cast<int>(dflash::kSnWidth), "-");
    return;
  }
  // Right-padding with spaces follows the serial. If kSnWidth were 13, a 10-character serial would
  // get 3 spaces, and one of 13 or more characters would get none.
  console.write_received(sn.data(), sn.size());
  if (sn.size() < dflash::kSnWidth)
    console.print("%*s", static_cast<int>(dflash::kSnWidth - sn.size()), "");
}

}  // namespace

void print_upgrade_summary(Console& console, std::span<const BoardUpgradeRecord> records) {
  console.print(
      "\nBoard  SN             Firmware before  Firmware after  Data flash  Seconds  "
      "Result\n");
  size_t upgraded = 0;
  size_t current = 0;
  for (const BoardUpgradeRecord& r : records) {
    console.print("%02u     ", static_cast<unsigned>(r.index));
    print_serial_number(console, r.serial_number);
    const std::string before = r.found_in_loader ? "loader" : version_text(r.firmware_before);
    console.print("  %-15s  %-14s  %-10s  ", before.c_str(), version_text(r.firmware_after).c_str(),
                  step_name(r.dataflash).shown);
    // A board that never started has no time, so its seconds column shows "-" right-aligned in 7
    // places.
    if (r.result == BoardResult::kNotStarted) {
      console.print("%7s  %s\n", "-", result_name(r).shown);
    } else {
      // Milliseconds become seconds with one decimal, e.g. 12345 prints "   12.3".
      console.print("%7.1f  %s\n", r.milliseconds / 1000.0, result_name(r).shown);
    }
    if (r.result == BoardResult::kUpgraded) ++upgraded;
    if (r.result == BoardResult::kCurrent) ++current;
  }
  // The ", N current" clause appears only when at least one board was already current.
  if (current == 0) {
    console.print("%zu of %zu boards upgraded\n", upgraded, records.size());
  } else {
    console.print("%zu of %zu boards upgraded, %zu current\n", upgraded, records.size(), current);
  }
}

void print_upgrade_plan(Console& console, std::span<const BoardUpgradeRecord> records,
                        uint32_t image_version) {
  console.print("\nBoard  SN             Board firmware  Image firmware  Action\n");
  // There is one slot per entry of kActionNames, and each PlanAction's numeric value indexes its
  // slot.
  std::array<size_t, std::size(kActionNames)> counts{};
  for (const BoardUpgradeRecord& r : records) {
    console.print("%02u     ", static_cast<unsigned>(r.index));
    print_serial_number(console, r.serial_number);
    const std::string on_board = r.found_in_loader ? "loader" : version_text(r.firmware_before);
    // Every row shows the same image version, since a run writes one image to all boards.
    console.print("  %-14s  %-14s  %s\n", on_board.c_str(), version_text(image_version).c_str(),
                  action_name(r.action).shown);
    ++counts[static_cast<size_t>(r.action)];
  }
  const auto count = [&counts](PlanAction a) { return counts[static_cast<size_t>(a)]; };
  // Upgrades from the loader count toward the boards to upgrade.
  console.print("%zu of %zu boards to upgrade",
                count(PlanAction::kUpgrade) + count(PlanAction::kUpgradeFromLoader),
                records.size());
  // These counts are appended in this order and only when not zero, e.g. "3 of 5 boards to
  // upgrade, 1 current, 1 refused".
  const std::pair<PlanAction, const char*> others[] = {{PlanAction::kCurrent, "current"},
                                                       {PlanAction::kRefuse, "refused"},
                                                       {PlanAction::kUnknown, "unknown"}};
  for (const auto& [action, word] : others) {
    if (count(action) != 0) console.print(", %zu %s", count(action), word);
  }
  console.print("\n");
}

}  // namespace kvx
