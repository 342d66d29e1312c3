#include "dataflash/dflash.h"
#include "protocol/image_records.h"

namespace kvx {

void print_text(const ImageListRecord& r) {
  dflash_print_config(r.image, r.file.c_str());
}

void print_text(const GeneratedImageRecord&) {}

void print_text(const DataFlashDumpRecord&) {}

void print_text(const DataFlashUpdateRecord&) {}

void print_text(const ImageTransferRecord&) {}

}  // namespace kvx
