#pragma once

#include <cjson/cJSON.h>

#include "protocol/monitor_records.h"
#include "protocol/netuser_records.h"

// Document fields of the monitoring records (after their "kind"). Names and units as
// share/kvx/kvx.schema.json describes them.

namespace kvx {

void write_json(cJSON* object, const SentRecord& r);
void write_json(cJSON* object, const TestReadRecord& r);
void write_json(cJSON* object, const NetUserRecord& r);
void write_json(cJSON* object, const ReadBackRecord& r);
void write_json(cJSON* object, const BeeperRecord& r);
void write_json(cJSON* object, const LedRecord& r);
void write_json(cJSON* object, const FanRecord& r);
void write_json(cJSON* object, const TemperatureRecord& r);
void write_json(cJSON* object, const RaidIndexRecord& r);
void write_json(cJSON* object, const RaidInfoRecord& r);
void write_json(cJSON* object, const RaidStatusRecord& r);
void write_json(cJSON* object, const PcieInfoRecord& r);
void write_json(cJSON* object, const DiskStatusRecord& r);
void write_json(cJSON* object, const DiskModelRecord& r);
void write_json(cJSON* object, const DiskSnRecord& r);
void write_json(cJSON* object, const DiskInfoRecord& r);
void write_json(cJSON* object, const UpdateTargetsRecord& r);
void write_json(cJSON* object, const FlashModeRecord& r);

}  // namespace kvx
