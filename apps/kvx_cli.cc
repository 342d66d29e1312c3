#include "frontend/cli_entry.h"

int main(int argc, char** argv) {
  return kvx::cli_main(argc, argv);
}
