/*
 * Runs the virtual board tool by handing a fresh console and the arguments to sim_tool_main.
 */
#include "platform/console.h"
#include "sim/sim_tool.h"

int main(int argc, char** argv) {
  kvx::Console console;
  return kvx::sim::sim_tool_main(console, argc, argv);
}
