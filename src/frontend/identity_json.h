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

/// The version as the printout shows it ("01.04.06" or, short or of an unknown format, "01.04").
std::string firmware_version_text(const FirmwareVersionRecord& r);

/// Writes an identity record's fields (after its "kind"): one writer per record of the list.
void write_identity_json(cJSON* object, IdentityRecords::Ref record);

}  // namespace kvx
