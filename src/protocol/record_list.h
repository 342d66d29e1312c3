#pragma once

#include <type_traits>
#include <variant>

// Lists of record types: each group of records names its own, and the result record and the
// document writers are made from the lists, so a record is added where it is declared.

namespace kvx {

template <typename... R>
struct RecordList {
  /// A value of any record of the list.
  using Variant = std::variant<R...>;
  /// A reference to any record of the list.
  using Ref = std::variant<const R*...>;
  template <typename T>
  static constexpr bool kHas = (std::is_same_v<T, R> || ...);
};

namespace detail {
template <typename... Lists>
struct JoinRecords;
template <typename... A>
struct JoinRecords<RecordList<A...>> {
  using type = RecordList<A...>;
};
template <typename... A, typename... B, typename... Rest>
struct JoinRecords<RecordList<A...>, RecordList<B...>, Rest...> {
  using type = typename JoinRecords<RecordList<A..., B...>, Rest...>::type;
};
}  // namespace detail

/// The records of several lists, in their order.
template <typename... Lists>
using JoinRecords = typename detail::JoinRecords<Lists...>::type;

}  // namespace kvx
