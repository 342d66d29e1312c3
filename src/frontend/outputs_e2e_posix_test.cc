// The built tools and what they write and show: outputs that must not follow a link another user
// planted, input files that cannot be read, and board text on a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/cli_e2e_test.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using namespace cli_goldens;
using testing::file_exists;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kReason =
    ": it lies in a sticky world-writable directory and belongs to neither this user nor the "
    "directory's owner";

// Every program that writes a file the user names, run as root in a shared sticky folder where
// another user planted a link under the output's name: none replaces the file the link leads to.
TEST(Outputs, PlantedLinkInASharedFolder_IsFollowedByNoWriter) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a link of another user";
  }
  constexpr uid_t kOther = 65534;
  TempDir dir;
  const std::string shared = dir.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string secret = dir.file("secret");
  write_file(secret, std::string("root's own"));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  write_file(shared + "/fw.bin", std::string("\x01\x02\x03", 3));
  write_file(shared + "/board.json", read_file(std::string(KVX_SOURCE_DIR) + "/images/board.json"));

  struct Case {
    const char* output;  // the planted link's name
    std::string tool;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {"dump.bin",
       "kvx_cli",
       {"dflash", "get", "dump.bin"},
       255,
       "open file of dump.bin failed\nwrite to file length not match!!\n"
       "current required cmd(39) GET DATA FLASH Failed!\n",
       "dump.bin: the symbolic link is not followed" + kReason + "\n"},
      {"df.bin",
       "kvx_cli",
       {"df_gen", "-i", "fw.bin", "-o", "df.bin", "-v", "010406"},
       255,
       "M054 df_gen: build data flash file... NG\n",
       "df_gen: " + shared + "/df.bin: the symbolic link is not followed" + kReason + "\n"},
      {"json.bin",
       "kvx_cli",
       {"df_gen_json", "-j", "board.json", "-b", "json.bin"},
       255,
       "",
       "create file json.bin:the symbolic link is not followed" + kReason + "\n"},
      {"fw_bin.h",
       "kvx_upgrade",
       {"fw.bin", "board.json", "gen"},
       1,
       "generate array for fw.bin failed: cannot write fw_bin.h (the symbolic link is not "
       "followed" +
           kReason + ")\n",
       ""},
  };
  for (const Case& c : cases) {
    const std::string link = shared + "/" + c.output;
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    const testing::ToolResult r = run_tool(
        tool_path(c.tool), c.args, {{"KVX_PORT", "sim:" + dir.file("board") + ",fast"}}, shared);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.output;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.output << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.output << "\n" << r.err;
    EXPECT_EQ(read_file(secret), "root's own") << c.output;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.output;
  }
}

// One rule: a board command refuses an input file it cannot read before anything is sent (1);
// a generator runs, writes no image and fails (255); the upgrade tool's conversion refuses (1).
TEST(InputFiles, Unreadable_SendNothing_WriteNothing_OneExitStatusPerKind) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("dir.bin").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
  write_file(dir.file("fw.bin"), std::string("\x01", 1));
  const std::string board = dir.file("board");
  struct Word {
    std::string tool;
    std::vector<std::string> before;  // the arguments before the file
    std::vector<std::string> after;
    int exit_code;
    bool open_failed_line;  // prints "open file of FILE failed"
  };
  const Word words[] = {
      {"kvx_cli", {"fw", "update"}, {}, 1, true},
      {"kvx_cli", {"dflash", "update"}, {}, 1, true},
      {"kvx_cli", {"target", "update", "1", "2", "10"}, {}, 1, true},
      {"kvx_cli", {"df_gen", "-i"}, {"-o", "out.bin", "-v", "010406"}, 255, false},
      {"kvx_cli", {"df_gen_json", "-j"}, {"-b", "out.bin"}, 255, false},
      {"kvx_upgrade", {}, {"fw.bin", "gen"}, 1, true},
      {"kvx_upgrade", {"fw.bin"}, {"gen"}, 1, true},  // no array of the first file either
  };
  for (const char* file : {"none.bin", "dir.bin", "fifo.bin"}) {
    for (const Word& w : words) {
      std::vector<std::string> args = w.before;
      args.push_back(file);
      args.insert(args.end(), w.after.begin(), w.after.end());
      const testing::ToolResult r =
          run_tool(tool_path(w.tool), args, {{"KVX_PORT", "sim:" + board + ",fast"}}, dir.path());
      const std::string what = w.tool + " " + args[0] + " " + file;
      EXPECT_EQ(r.exit_code, w.exit_code) << what << "\n" << r.out << r.err;
      if (w.open_failed_line) {
        EXPECT_EQ(r.out, kBanner + "open file of " + file + " failed\n") << what;
      }
      EXPECT_FALSE(file_exists(board)) << what << ": the board was reached";
      EXPECT_FALSE(file_exists(dir.file("out.bin"))) << what;
      EXPECT_FALSE(file_exists(dir.file("fw_bin.h"))) << what;
    }
  }
}

/// How a program's standard output is taken.
enum class Sink { kTerminal, kPipe };

/// Runs a built program with its standard output on a pseudo-terminal in raw mode (so that the
/// bytes arrive as written) or on a pipe, and gives what came out.
std::string run_on(Sink sink, const std::string& program, const std::vector<std::string>& args,
                   const std::string& port) {
  int reader = -1;
  std::string terminal;
  int pipe_fds[2] = {-1, -1};
  if (sink == Sink::kTerminal) {
    reader = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || ::grantpt(reader) != 0 || ::unlockpt(reader) != 0) return "no pty";
    terminal = ::ptsname(reader);
  } else {
    if (::pipe(pipe_fds) != 0) return "no pipe";
    reader = pipe_fds[0];
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    int out = pipe_fds[1];
    if (sink == Sink::kTerminal) {
      out = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
      termios mode{};
      if (out < 0 || ::tcgetattr(out, &mode) != 0) _exit(126);
      ::cfmakeraw(&mode);
      if (::tcsetattr(out, TCSANOW, &mode) != 0) _exit(126);
    }
    ::dup2(out, 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    ::setenv("KVX_PORT", port.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the pipe's end, or EIO once the terminal's last writer is gone
    }
  }
  ::close(reader);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A board's texts reach a terminal with their control characters (escape sequences, bells,
// carriage returns, backspaces) shown as '?'; zero bytes, tabs and line breaks stay, and so do
// the tool's own texts. A pipe gets every byte as the board sent it.
TEST(BoardText, OnATerminal_ControlCharactersShowAsQuestionMarks) {
  TempDir dir;
  const std::string board = dir.file("board");
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"init", board}).exit_code, 0);
  ASSERT_EQ(run_tool(tool_path("kvx_sim"), {"set", board, "0", "sn=\\x1b]0;x\\x07\\x09A\\x0dB\\x7f",
                                            "oem_data=\\x1b[2JOEM\\x08", "alias=\\x9bK\\xc2\\x9bm"})
                .exit_code,
            0);
  const std::string sn_raw = std::string("\x1b]0;x\x07\tA\rB\x7f", 11);
  const std::string sn_shown = "?]0;x?\tA?B?";
  const std::string oem_raw = "\x1b[2JOEM\x08";
  const std::string oem_shown = "?[2JOEM?";
  // Not UTF-8 (a lone 0x9B): each C1 byte is one control.
  const std::string alias_raw = "\x9bK\xc2\x9bm";
  const std::string alias_shown = "?K\xc2?m";
  struct Part {
    std::string raw;    // as a pipe gets it
    std::string shown;  // as a terminal gets it
  };
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"kvx_cli", {"sn"}, {{"SN:" + sn_raw + zeros(2) + "\n", "SN:" + sn_shown + zeros(2) + "\n"}}},
      {"kvx_cli",
       {"oem", "get"},
       {{"OEM data: \n" + oem_raw + zeros(8) + "\n",
         "OEM data: \n" + oem_shown + zeros(8) + "\n"}}},
      {"kvx_cli",
       {"deviceMSG"},
       {{"Alias:" + alias_raw + zeros(5) + "\n", "Alias:" + alias_shown + zeros(5) + "\n"}}},
      {"kvx_cli",
       {"dflash", "list", board + "/board0/dataflash.bin"},
       {{"       OEM info:\t\t " + oem_raw + "\n", "       OEM info:\t\t " + oem_shown + "\n"}}},
      {"kvx_upgrade",
       {},
       {{"00        Falcet 512      " + sn_raw + "\n",
         "00        Falcet 512      " + sn_shown + "\n"},
        {"Controller SN(" + sn_raw + ")\n", "Controller SN(" + sn_shown + ")\n"},
        // The tool's own progress backspaces reach the terminal as they are.
        {"\b\b\b\b\b\b", "\b\b\b\b\b\b"}}},
  };
  const std::string port = "sim:" + board + ",fast";
  for (const Case& c : cases) {
    const std::string on_pipe = run_on(Sink::kPipe, tool_path(c.program), c.args, port);
    const std::string on_terminal = run_on(Sink::kTerminal, tool_path(c.program), c.args, port);
    for (const Part& p : c.parts) {
      EXPECT_NE(on_pipe.find(p.raw), std::string::npos) << c.program << " " << on_pipe;
      EXPECT_NE(on_terminal.find(p.shown), std::string::npos) << c.program << " " << on_terminal;
    }
    EXPECT_EQ(on_terminal.find('\x1b'), std::string::npos) << c.program;
    EXPECT_EQ(on_terminal.find('\x9b'), std::string::npos) << c.program;
  }
}

}  // namespace
}  // namespace kvx
