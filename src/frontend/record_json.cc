#include "frontend/record_json.h"

#include <type_traits>
#include <variant>

#include "frontend/identity_json.h"
#include "frontend/image_json.h"
#include "frontend/json_fields.h"
#include "frontend/monitor_json.h"
#include "frontend/session_json.h"

namespace kvx {

namespace {

// Each record goes to the writer of its group; each group's writer has one overload per record of
// its list, so a record without one does not build.
template <typename R>
void write_fields(cJSON* object, const R& r) {
  if constexpr (IdentityRecords::kHas<R>) {
    write_identity_json(object, &r);
  } else if constexpr (MonitorJsonRecords::kHas<R>) {
    write_monitor_json(object, &r);
  } else if constexpr (ImageRecords::kHas<R>) {
    write_image_json(object, &r);
  } else {
    write_json(object, r);  // the session's check
  }
}

}  // namespace

cJSON* record_json(const ResultRecord& record) {
  return std::visit(
      [](const auto& r) {
        cJSON* object = cJSON_CreateObject();
        cJSON_AddStringToObject(object, "kind", std::decay_t<decltype(r)>::kKind);
        write_fields(object, r);
        return object;
      },
      record);
}

std::optional<std::string> record_serial_number(const ResultRecord& record) {
  return std::visit(
      [](const auto& r) -> std::optional<std::string> {
        if constexpr (requires { r.serial_number; }) {
          return board_text(r.serial_number);
        } else {
          return std::nullopt;
        }
      },
      record);
}

}  // namespace kvx
