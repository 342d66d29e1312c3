#pragma once

#include <string>

#include "dataflash/image_fields.h"

// Records of the words that read a data flash image file.

namespace kvx {

/// "dflash list FILE": the image the file holds.
struct ImageListRecord {
  static constexpr const char* kKind = "dataflash_image";
  std::string file;
  dflash::ImageFields image;
};

/// The image printout.
void print_text(const ImageListRecord& r);

}  // namespace kvx
