#pragma once

#include <string>

#include <cstdint>

#include <cjson/cJSON.h>

#include "protocol/identity_records.h"

// Document fields of the identity records (after their "kind"). Names and units as
// share/kvx/kvx.schema.json describes them.

namespace kvx {

/// "features", "raid_levels", "feature_flags" and "raid_mask" of a capability byte and RAID mask.
void add_capability_fields(cJSON* object, uint8_t feature_flags, uint16_t raid_mask);

void write_json(cJSON* object, const DeviceIdRecord& r);
void write_json(cJSON* object, const CapabilityRecord& r);
void write_json(cJSON* object, const FirmwareVersionRecord& r);
/// The version as the printout shows it ("01.04.06" or, short or of an unknown format, "01.04").
std::string firmware_version_text(const FirmwareVersionRecord& r);
void write_json(cJSON* object, const FirmwareInfoRecord& r);
void write_json(cJSON* object, const SerialNumberRecord& r);
void write_json(cJSON* object, const MacAddressRecord& r);
void write_json(cJSON* object, const IpAddressRecord& r);
void write_json(cJSON* object, const MessageRecord& r);
void write_json(cJSON* object, const DeviceMessageRecord& r);
void write_json(cJSON* object, const OemDataRecord& r);
void write_json(cJSON* object, const PortInfoRecord& r);
void write_json(cJSON* object, const ProductNameRecord& r);
void write_json(cJSON* object, const ConfigIdRecord& r);

}  // namespace kvx
