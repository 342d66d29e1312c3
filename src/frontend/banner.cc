/*
 * Prints the tool's banner line with the tool and data-flash format versions, and takes a trailing
 * verbose word off the command line before the command is parsed.
 */
#include "frontend/banner.h"

#include <cstring>

#include "dataflash/dflash.h"
#include "platform/console.h"

namespace kvx {

void print_banner(Console& console) {
  console.print("KVX service MCU tool for Stellamar controllers. ");
  console.print("Tool version: %02d.%02d,dflash version:%02d\n", kToolVersionMajor,
                kToolVersionMinor, dflash_format_version());
}

int take_verbose_switch(Console& console, int argc, char** argv) {
  // Only the first seven characters are compared, so any last word beginning with "verbose"
  // counts; argv[0] alone is never taken, and argv itself is left unchanged.
  if (argc >= 2 && std::strncmp(argv[argc - 1], "verbose", 7) == 0) {
    console.set_verbose(true);
    return argc - 1;
  }
  return argc;
}

}  // namespace kvx
