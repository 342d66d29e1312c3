#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvx::testing {

struct ToolResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

/// Path of a built program of this project (kvx_cli, kvx_sim).
std::string tool_path(const std::string& name);

/// Runs a program with the given arguments, extra environment and working directory (empty: the
/// current one), and collects its exit code, standard output and standard error. An environment
/// entry named "-NAME" unsets NAME. Standard input is `input` (empty by default).
ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    const std::string& cwd = "", const std::string& input = "");

}  // namespace kvx::testing
