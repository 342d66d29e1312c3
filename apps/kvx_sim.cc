#include "sim/sim_tool.h"

int main(int argc, char** argv) {
  return kvx::sim::sim_tool_main(argc, argv);
}
