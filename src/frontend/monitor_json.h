#pragma once

#include <cjson/cJSON.h>

#include "protocol/monitor_records.h"
#include "protocol/netuser_records.h"

// Document fields of the monitoring records (after their "kind"). Names and units as
// share/kvx/kvx.schema.json describes them.

namespace kvx {

/// The records whose fields this file writes.
using MonitorJsonRecords = JoinRecords<MonitorRecords, NetUserRecords>;

/// Writes a monitoring, update or network user record's fields (after its "kind").
void write_monitor_json(cJSON* object, MonitorJsonRecords::Ref record);

}  // namespace kvx
