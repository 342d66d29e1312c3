#include "frontend/record_json.h"

#include <type_traits>
#include <variant>

#include "frontend/identity_json.h"
#include "frontend/image_json.h"
#include "frontend/json_fields.h"
#include "frontend/monitor_json.h"
#include "frontend/session_json.h"

namespace kvx {

cJSON* record_json(const ResultRecord& record) {
  return std::visit(
      [](const auto& r) {
        cJSON* object = cJSON_CreateObject();
        cJSON_AddStringToObject(object, "kind", std::decay_t<decltype(r)>::kKind);
        // One write_json overload per record type: a type without one does not build.
        write_json(object, r);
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
