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
#include "protocol/record_list.h"
#include "session/session_check.h"

// What a command ends with: its record, which the text printer shows and a document writer
// reads, and the MCU's status word.

namespace kvx {

/// Every record a command can end with (plain data; the layers above protocol fill some of them),
/// from each group's list. A record is added to its group's list; the document writers have one
/// overload per record of their groups, so a record added to a list and not written does not build.
using ResultRecords = JoinRecords<IdentityRecords, MonitorRecords, NetUserRecords, ImageRecords,
                                  RecordList<SessionCheckRecord>>;
using ResultRecord = ResultRecords::Variant;

/// What a command run on a board reported.
struct ReportState {
  std::optional<ResultRecord> result;
  std::optional<uint32_t> result_row;    // the command table row whose exchange the result decodes
  std::optional<uint32_t> mcu_status;    // the status word of the last answer whose status was read
  std::optional<uint32_t> exchange_row;  // the row of the last exchange
};

/// A record of the variant that a text printer shows.
template <typename R>
concept Reportable = requires(Console& console, const R& r) {
  print_text(console, r);
  ResultRecord{r};
  { R::kKind } -> std::convertible_to<const char*>;
};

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
