#pragma once

#include <optional>
#include <string>

#include <cjson/cJSON.h>

#include "protocol/report.h"

namespace kvx {

/// A record as a document object: its "kind", then its fields. The caller owns the object.
[[nodiscard]] cJSON* record_json(const ResultRecord& record);

/// The board's serial number where the record carries one (a `serial_number` member), as text.
[[nodiscard]] std::optional<std::string> record_serial_number(const ResultRecord& record);

}  // namespace kvx
