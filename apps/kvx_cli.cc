/*
 * Runs the command-line tool by handing a fresh console and the arguments to cli_main.
 */
#include "frontend/cli_entry.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  kvx::Console console;
  return kvx::cli_main(console, argc, argv);
}
