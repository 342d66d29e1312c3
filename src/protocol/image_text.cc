/*
 * Text printers of the image records: only the list record prints, passing its image and file name
 * to dflash_print_config; the others print nothing.
 */
#include "dataflash/dflash.h"
#include "protocol/image_records.h"

namespace kvx {

void print_text(Console& console, const ImageListRecord& r) {
  dflash_print_config(console, r.image, r.file.c_str());
}

void print_text(Console&, const GeneratedImageRecord&) {}

void print_text(Console&, const DataFlashDumpRecord&) {}

void print_text(Console&, const DataFlashUpdateRecord&) {}

void print_text(Console&, const ImageTransferRecord&) {}

}  // namespace kvx
