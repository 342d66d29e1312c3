/*
 * Runs a program in a forked child whose standard streams are redirected to files in a temporary
 * directory, and reads those files back after waiting for the child. tool_path joins the build's
 * KVX_BIN_DIR with the name.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kvx::testing {

std::string tool_path(const std::string& name) {
  return std::string(KVX_BIN_DIR) + "/" + name;
}

ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env,
                    const std::string& cwd, const std::string& input) {
  TempDir io;
  const std::string out_path = io.file("out");
  const std::string err_path = io.file("err");
  const std::string in_path = io.file("in");
  write_file(in_path, input);
  // Everything the child needs is made before the fork: another thread of the test (a server)
  // may hold the allocator's lock at that moment, which the child would then wait for forever.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const auto& [name, value] : env) {
    // "-NAME" removes every entry starting with "NAME="; a plain name replaces its entry, so
    // {"HOME","/x"} drops any "HOME=..." and appends "HOME=/x".
    const bool unset = !name.empty() && name.front() == '-';
    const std::string prefix = (unset ? name.substr(1) : name) + "=";
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(prefix); });
    if (!unset) environment.push_back(prefix + value);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ToolResult result;
  // In the child, a failing chdir exits with 126 and a failing execve with 127, which the parent
  // sees as ordinary exit codes.
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    int in = open(in_path.c_str(), O_RDONLY);
    dup2(in, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace kvx::testing
