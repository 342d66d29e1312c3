#pragma once

#include <cjson/cJSON.h>

#include "protocol/identity_records.h"

// Document fields of the identity records (after their "kind"). Names and units as
// share/kvx/kvx.schema.json describes them.

namespace kvx {

void write_json(cJSON* object, const DeviceIdRecord& r);
void write_json(cJSON* object, const CapabilityRecord& r);
void write_json(cJSON* object, const FirmwareVersionRecord& r);
void write_json(cJSON* object, const FirmwareInfoRecord& r);
void write_json(cJSON* object, const SerialNumberRecord& r);
void write_json(cJSON* object, const MacAddressRecord& r);
void write_json(cJSON* object, const IpAddressRecord& r);
void write_json(cJSON* object, const MessageRecord& r);
void write_json(cJSON* object, const DeviceMessageRecord& r);
void write_json(cJSON* object, const OemDataRecord& r);
void write_json(cJSON* object, const PortInfoRecord& r);
void write_json(cJSON* object, const ProductNameRecord& r);

}  // namespace kvx
