#include "frontend/upgrade_front_end.h"
#include "platform/console.h"

// Made at build time from images/ by kvx_image_source.
#include "aprom_bin.h"
#include "dataflash_bin.h"

int main(int argc, char** argv) {
  const kvx::UpgradeImages images{{aprom_bin, aprom_bin_len}, {dataflash_bin, dataflash_bin_len}};
  kvx::Console console;
  return kvx::upgrade_main(console, argc, argv, images);
}
