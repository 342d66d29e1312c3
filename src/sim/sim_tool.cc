#include "sim/sim_tool.h"

namespace kvx::sim {

int sim_tool_main(int, char**) { return 1; }

}  // namespace kvx::sim
