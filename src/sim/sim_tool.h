#pragma once

namespace kvx::sim {

/// Entry of the virtual board program ("serve", "show", ...). Returns the process exit status.
int sim_tool_main(int argc, char** argv);

}  // namespace kvx::sim
