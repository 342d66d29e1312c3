#pragma once

namespace kvx {

/// Entry of the command tool: banner, verbose switch, generators or one MCU command.
/// Returns the process exit status.
int cli_main(int argc, char** argv);

}  // namespace kvx
