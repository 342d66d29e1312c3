#pragma once

#include <cjson/cJSON.h>

#include "dataflash/image_fields.h"
#include "protocol/image_records.h"

// Document fields of the image records. Names and units as share/kvx/kvx.schema.json describes
// them.

namespace kvx {

/// An image's fields as one object (the schema's "dataflash_image_fields"). The caller owns it.
[[nodiscard]] cJSON* image_fields_json(const dflash::ImageFields& image);

/// Writes an image record's fields (after its "kind").
void write_image_json(cJSON* object, ImageRecords::Ref record);

}  // namespace kvx
