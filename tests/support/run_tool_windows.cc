/*
 * Runs a program through CreateProcessW with a quoted command line, a Unicode environment block
 * and three inheritable file handles in a temporary directory. It waits for the child, closes the
 * handles, then reads the output files back. Exit codes are mapped to read as they would on POSIX.
 */
#include <windows.h>

#include <cwctype>
#include <map>

#include "platform/windows_support.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx::testing {

namespace {

// One argument quoted so that the C runtime's parsing gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
  // Arguments with no blank, tab, newline, vertical tab or quote pass unquoted; an empty one
  // becomes "" so it still counts as an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are escaped, and so is the quote.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled because the closing quote follows them: `C:\a b\` becomes
  // `"C:\a b\\"`, while the inner backslash, not before a quote, stays single.
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::wstring upper(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment with the changes applied, as a CreateProcessW block. Names compare
// without case, as Windows does.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& env) {
  // Keying on upper-case names makes a change to "path" replace "Path", and the map's order yields
  // the block sorted by name.
  std::map<std::wstring, std::wstring> vars;  // upper-case name -> "Name=value"
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    const size_t equals = text.find(L'=', 1);  // drive variables start with '='
    if (equals == std::wstring::npos) continue;
    vars[upper(text.substr(0, equals))] = text;
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : env) {
    if (!name.empty() && name.front() == '-') {
      vars.erase(upper(widen(name.substr(1))));
    } else {
      vars[upper(widen(name))] = widen(name + "=" + value);
    }
  }
  std::wstring out;
  // Each entry ends in a zero, and one more zero ends the block.
  for (const auto& [key, text] : vars) out += text + L'\0';
  out += L'\0';
  return out;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string tool_path(const std::string& name) {
  // Windows builds add ".exe" to the name.
  return std::string(KVX_BIN_DIR) + "/" + name + ".exe";
}

ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env,
                    const std::string& cwd, const std::string& input) {
  TempDir io;
  const std::string out_path = io.file("out");
  const std::string err_path = io.file("err");
  const std::string in_path = io.file("in");
  write_file(in_path, input);
  ToolResult result;
  {
    Handle in(inheritable(in_path, GENERIC_READ, OPEN_EXISTING));
    Handle out(inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS));
    Handle err(inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS));
    // If a file cannot be opened or the process cannot start, the result keeps exit_code -1 and
    // empty output.
    if (!in.valid() || !out.valid() || !err.valid()) return result;

    std::wstring command = quoted(widen(program));
    for (const auto& a : args) command += L" " + quoted(widen(a));
    std::wstring environment = environment_block(env);
    const std::wstring directory = widen(cwd);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    // The command buffer is passed writable through data(), as CreateProcessW requires; inherit is
    // TRUE so the child gets the three handles as its standard streams.
    if (!CreateProcessW(widen(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                        cwd.empty() ? nullptr : directory.c_str(), &startup, &process)) {
      return result;
    }
    Handle thread(process.hThread);
    Handle child(process.hProcess);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(child.get(), &code)) {
      // exit(-1) reads as 255 as on POSIX; an exception's status is no normal exit.
      if (code <= 0xFF) {
        result.exit_code = static_cast<int>(code);
      } else if (code >= 0xFFFFFF00u) {
        result.exit_code = static_cast<int>(code & 0xFF);
      }
    }
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace kvx::testing
