#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "protocol/identity_records.h"
#include "protocol/image_records.h"
#include "protocol/monitor_records.h"
#include "protocol/netuser_records.h"
#include "session/session_check.h"

// What a command ends with: its record, which the text printer shows and a document writer
// reads, and the MCU's status word.

namespace kvx {

/// Every record a command can end with (plain data; the layers above protocol fill some of them).
/// The document writer has one overload per alternative, so a record added here and not written
/// there does not build.
using ResultRecord = std::variant<
    DeviceIdRecord, CapabilityRecord, FirmwareVersionRecord, FirmwareInfoRecord, SerialNumberRecord,
    MacAddressRecord, IpAddressRecord, MessageRecord, DeviceMessageRecord, OemDataRecord,
    PortInfoRecord, ProductNameRecord, SentRecord, ReadBackRecord, BeeperRecord, LedRecord,
    FanRecord, TemperatureRecord, RaidIndexRecord, RaidInfoRecord, RaidStatusRecord, PcieInfoRecord,
    DiskStatusRecord, DiskModelRecord, DiskSnRecord, DiskInfoRecord, UpdateTargetsRecord,
    FlashModeRecord, SessionCheckRecord, ImageListRecord, GeneratedImageRecord, DataFlashDumpRecord,
    DataFlashUpdateRecord, ConfigIdRecord, ImageTransferRecord, TestReadRecord, NetUserRecord>;

/// What the command run on this thread reported.
struct ReportState {
  std::optional<ResultRecord> result;
  std::optional<uint32_t> result_row;    // the command table row whose exchange the result decodes
  std::optional<uint32_t> mcu_status;    // the status word of the last answer whose status was read
  std::optional<uint32_t> exchange_row;  // the row of the last exchange
  void reset() { *this = {}; }
};
ReportState& report_state();

/// The record and status reported since the last call; the state is left empty.
[[nodiscard]] ReportState take_report();

/// A record of the variant that a text printer shows.
template <typename R>
concept Reportable = requires(const R& r) {
  print_text(r);
  ResultRecord{r};
  { R::kKind } -> std::convertible_to<const char*>;
};

/// Prints the record as the command's printout shows it and keeps it as the command's result.
/// A command reports one record, after its exchanges: a second replaces the first.
template <Reportable R>
void report(const R& record) {
  print_text(record);
  report_state().result = record;
  report_state().result_row = report_state().exchange_row;
}

/// Prints and keeps the record that sums up a command of several exchanges as the result of its own
/// row, `row`: its last exchange may be another row's (a read-back).
template <Reportable R>
void report_as(uint32_t row, const R& record) {
  print_text(record);
  report_state().result = record;
  report_state().result_row = row;
}

/// The report of a command run on `row` (none: a command of no row, such as "session check"),
/// taken: its result is dropped when it decodes another row's exchange, which the command made
/// along the way (the reset after a firmware transfer is not the transfer's result).
[[nodiscard]] ReportState take_report_of(std::optional<uint32_t> row);

namespace detail {
template <typename... R>
constexpr bool kinds_unique(const std::variant<R...>*) {
  constexpr std::string_view kinds[] = {R::kKind...};
  for (size_t i = 0; i < sizeof...(R); ++i) {
    for (size_t j = i + 1; j < sizeof...(R); ++j) {
      if (kinds[i] == kinds[j]) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::kinds_unique(static_cast<const ResultRecord*>(nullptr)),
              "every record type names a kind of its own");

}  // namespace kvx
