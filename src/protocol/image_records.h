#pragma once

#include <cstdint>
#include <string>

#include "dataflash/image_fields.h"
#include "platform/console.h"
#include "protocol/record_list.h"

// Records of the words that read or write a data flash image file.

namespace kvx {

/// "dflash list FILE": the image the file holds.
struct ImageListRecord {
  static constexpr const char* kKind = "dataflash_image";
  std::string file;
  dflash::ImageFields image;
};

/// A generator's image, as written.
struct GeneratedImageRecord {
  static constexpr const char* kKind = "generated_image";
  std::string file;
  uint32_t length = 0;  // bytes written
  dflash::ImageFields image;
};

/// "dflash get FILE": the board's image, as written to the file.
struct DataFlashDumpRecord {
  static constexpr const char* kKind = "dataflash_dump";
  std::string file;
  uint32_t length = 0;  // bytes written
  dflash::ImageFields image;
};

/// "dflash update FILE": the image sent and whether the board reads back every byte of it.
struct DataFlashUpdateRecord {
  static constexpr const char* kKind = "dataflash_update";
  std::string file;
  uint32_t length = 0;    // bytes sent
  uint16_t byte_sum = 0;  // as announced
  bool agree = false;
};

/// "fw update FILE", "target update ... FILE": the image announced to the MCU and whether it was
/// sent.
struct ImageTransferRecord {
  static constexpr const char* kKind = "image_transfer";
  enum class Target : uint8_t { kAprom, kEeprom };
  Target target = Target::kAprom;
  std::string file;
  uint32_t length = 0;       // bytes
  uint16_t byte_sum = 0;     // as announced
  bool transferred = false;  // false: announced only, as asked
};

/// The image printout.
void print_text(Console& console, const ImageListRecord& r);
/// Nothing: a generator prints its lines as it builds the image.
void print_text(Console& console, const GeneratedImageRecord& r);
/// Nothing: the dump's progress and its end are printed as it reads.
void print_text(Console& console, const DataFlashDumpRecord& r);
/// Nothing: the update prints its steps as it goes.
void print_text(Console& console, const DataFlashUpdateRecord& r);
/// Nothing: the transfer prints its steps as it goes.
void print_text(Console& console, const ImageTransferRecord& r);

/// The image records: each has its text printer above and its document writer in
/// frontend/image_json.cc.
using ImageRecords = RecordList<ImageListRecord, GeneratedImageRecord, DataFlashDumpRecord,
                                DataFlashUpdateRecord, ImageTransferRecord>;

}  // namespace kvx
