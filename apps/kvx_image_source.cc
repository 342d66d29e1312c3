#include "frontend/upgrade_front_end.h"
#include "platform/console.h"

// Build step: the upgrade tool's conversion form, without images of its own, turns the images
// that kvx_upgrade compiles in into source arrays.
int main(int argc, char** argv) {
  kvx::Console console;
  if (argc != 3) {
    console.eprint("usage: kvx_image_source APROM_FILE DATAFLASH_FILE\n");
    return 1;
  }
  char gen[] = "gen";
  char* args[] = {argv[0], argv[1], argv[2], gen, nullptr};
  return kvx::upgrade_main(console, 4, args, {});
}
