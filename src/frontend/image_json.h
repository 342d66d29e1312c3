#pragma once

#include <cjson/cJSON.h>

#include "dataflash/image_fields.h"
#include "protocol/image_records.h"

// Document fields of the image records. Names and units as share/kvx/kvx.schema.json describes
// them.

namespace kvx {

/// An image's fields as one object (the schema's "dataflash_image_fields"). The caller owns it.
[[nodiscard]] cJSON* image_fields_json(const dflash::ImageFields& image);

void write_json(cJSON* object, const ImageListRecord& r);
void write_json(cJSON* object, const GeneratedImageRecord& r);
void write_json(cJSON* object, const DataFlashDumpRecord& r);
void write_json(cJSON* object, const DataFlashUpdateRecord& r);
void write_json(cJSON* object, const ImageTransferRecord& r);

}  // namespace kvx
