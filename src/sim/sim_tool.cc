/*
 * The command-line front end of the virtual board. sim_tool_main turns argv into words, finds the
 * second word in kVerbs and hands all the words to that verb's run function. init and serve read
 * their trailing options through parse_options and make or check the board set under the set's
 * lock. show and set only open a set that already exists, through open_existing; set also takes
 * the set's lock and then the board's lock before it writes. serve builds a SimServer from
 * DriverOptions and ServeLimits, installs stop signals on a Wakeup and runs until it is stopped.
 */
#include "sim/sim_tool.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/directory.h"
#include "sim/board_store.h"
#include "sim/board_text.h"
#include "sim/fault_plan.h"
#include "sim/sim_server.h"

namespace kvx::sim {

namespace {

// Every verb returns one of these: 0 on success, 1 when work on the board set or the server fails,
// 2 when the command line is wrong (the usage text is printed with it).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage:\n"
    "  kvx_sim init DIR [--boards N] [--chip m054|m487]\n"
    "  kvx_sim show DIR [BOARD]\n"
    "  kvx_sim set DIR BOARD key=value...\n"
    "  kvx_sim serve DIR (--unix PATH | --tcp PORT) [--boards N] [--chip m054|m487] [--legacy]\n"
    "                [--max-clients N] [--idle-timeout S] [--request-timeout S]\n"
    "  kvx_sim help\n";

// For example, count_boards(1) gives "1 board" and count_boards(3) gives "3 boards"; the "no board
// N" errors use it.
std::string count_boards(uint32_t n) {
  return std::to_string(n) + (n == 1 ? " board" : " boards");
}

// Prints the message and then the whole usage text to the error stream, and returns the usage exit
// code so a caller can return it directly.
int usage_error(Console& console, const std::string& message) {
  console.eprint("kvx_sim: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int failed(Console& console, const std::string& message) {
  console.eprint("kvx_sim: %s\n", message.c_str());
  return kExitFailed;
}

// Flushes standard output so the "serving ... on ..." line goes out before run blocks, even when
// output is buffered because it is not a terminal.
void flush_out(Console& console) {
  std::fflush(console.out_stream());
}

int run_help(Console& console) {
  console.print(
      "kvx_sim: the virtual board. Keeps one or more simulated boards in a state directory and\n"
      "serves them to the tool, in-process (KVX_PORT=sim:DIR) or over a socket\n"
      "(KVX_PORT=remote:PATH or remote:HOST:PORT with kvx_sim serve).\n\n%s\n",
      kUsage);
  console.print(
      "State directory: DIR/board_set.txt (chip, board count), DIR/boardN/board.txt (text\n"
      "fields), DIR/boardN/dataflash.bin (data flash image: serial number, product name, OEM "
      "data,\n"
      "capabilities, ports), DIR/boardN/devices.txt (LEDs, beeper, fans, temperatures, last test\n"
      "frame), DIR/boardN/host_status.txt (disk, RAID and PCIe records the host reported),\n"
      "DIR/faults (optional fault plan). It is created on first use with one m054 board unless\n"
      "told otherwise.\n\n");
  // The defaults shown come from the same constants and from a default ServeLimits, so they follow
  // the server's own defaults; the hold is shown in whole seconds because kExchangeHoldMs / 1000
  // truncates.
  console.print(
      "serve: --unix refuses a PATH where a server answers and replaces only a stale socket;\n"
      "--tcp listens on 127.0.0.1 only. At most --max-clients connections (%u) are served at\n"
      "once; one that sends nothing for --idle-timeout seconds (%u) is closed, and so is one\n"
      "whose request has not arrived whole --request-timeout seconds (%u) after its first byte.\n"
      "A connection's write to a board holds that board (with the lock in-process tools take)\n"
      "until its read, for at most %u s, so tools in-process and served never split each other's\n"
      "exchanges.\n\n",
      static_cast<unsigned>(ServeLimits{}.max_connections), kDefaultIdleSeconds,
      kDefaultRequestSeconds, kExchangeHoldMs / 1000);
  console.print(
      "Keys of set and show (numbers decimal or 0x hexadecimal; text with \\\\ and \\xNN\n"
      "escapes, zero-padded to its field; fw as MAJOR.DIGITS, e.g. fw=1.46):\n  %s\n\n",
      board_field_keys().c_str());
  console.print("%s", kFaultPlanHelp);
  return kExitOk;
}

/// Options after the positional words: --boards, --chip, --legacy, --unix, --tcp.
struct Options {
  SetRequest set;
  bool legacy = false;
  std::string unix_path;
  // tcp is a flag of its own because port 0 is an accepted value, so tcp_port alone cannot tell
  // whether --tcp was given.
  bool tcp = false;
  uint16_t tcp_port = 0;
  // Starts at the ServeLimits defaults; each serve option that is given overwrites one field.
  ServeLimits limits;
};

// These are the upper bounds of the serve options. The largest, 86400 idle seconds, becomes
// 86,400,000 ms, so n * 1000 below stays within uint32_t.
constexpr uint32_t kMostClients = 65536;
constexpr uint32_t kMostIdleSeconds = 86400;
constexpr uint32_t kMostRequestSeconds = 3600;

// Reads words from `from` onward. Each is either the flag --legacy (serve only) or an option name
// followed by its value; the first bad word stops the parse with an error.
bool parse_options(const std::vector<std::string>& words, size_t from, bool serving,
                   Options* options, std::string* error) {
  std::vector<std::string> seen;
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only option words go into `seen`, because ++i below steps over values. A second --boards
    // therefore fails even with a different value, and a value is never checked against the list.
    for (const std::string& s : seen) {
      if (s == word) {
        *error = "repeated option " + word;
        return false;
      }
    }
    seen.push_back(word);
    // The serve-only names count as unknown for init, so "init DIR --tcp 1" reports "unknown
    // option '--tcp'".
    const bool takes_value =
        word == "--boards" || word == "--chip" ||
        (serving && (word == "--unix" || word == "--tcp" || word == "--max-clients" ||
                     word == "--idle-timeout" || word == "--request-timeout"));
    // --legacy takes no value, so it is checked before takes_value, which does not list it.
    if (word == "--legacy" && serving) {
      options->legacy = true;
      continue;
    }
    if (!takes_value) {
      *error = "unknown option '" + word + "'";
      return false;
    }
    // The value is the next word, whatever it looks like; "--chip --boards" takes "--boards" as
    // the chip and fails on that.
    if (i + 1 == words.size()) {
      *error = word + " needs a value";
      return false;
    }
    const std::string& value = words[++i];
    uint32_t n = 0;
    if (word == "--boards") {
      if (!parse_number(value, kMaxBoards, &n) || n == 0) {
        *error = "--boards must be 1 to " + std::to_string(kMaxBoards);
        return false;
      }
      options->set.boards = n;
    } else if (word == "--chip") {
      if (!parse_chip(value, &options->set.chip)) {
        *error = "--chip must be m054 or m487";
        return false;
      }
      options->set.chip_given = true;
    } else if (word == "--max-clients") {
      if (!parse_number(value, kMostClients, &n) || n == 0) {
        *error = "--max-clients must be 1 to " + std::to_string(kMostClients);
        return false;
      }
      options->limits.max_connections = n;
    } else if (word == "--idle-timeout") {
      if (!parse_number(value, kMostIdleSeconds, &n) || n == 0) {
        *error = "--idle-timeout must be 1 to " + std::to_string(kMostIdleSeconds) + " seconds";
        return false;
      }
      options->limits.idle_ms = n * 1000;
    } else if (word == "--request-timeout") {
      if (!parse_number(value, kMostRequestSeconds, &n) || n == 0) {
        *error =
            "--request-timeout must be 1 to " + std::to_string(kMostRequestSeconds) + " seconds";
        return false;
      }
      options->limits.request_ms = n * 1000;
    } else if (word == "--unix") {
      if (value.empty()) {
        *error = "--unix needs a socket path";
        return false;
      }
      options->unix_path = value;
    } else {
      // Only --tcp can reach this branch, because takes_value admits only the listed names. Words
      // holding an 'x' are refused, so a hexadecimal form such as 0x50 fails here. The range 0 to
      // 65535 is checked before the cast.
      if (!parse_number(value, 65535, &n) || value.find('x') != std::string::npos) {
        *error = "--tcp must be a port number from 0 to 65535";
        return false;
      }
      options->tcp = true;
      options->tcp_port = static_cast<uint16_t>(n);
    }
  }
  return true;
}

// Board numbers are decimal only and at most kMaxBoards - 1. Whether this set has that board is
// checked later against config.boards.
bool parse_board(const std::string& text, uint32_t* board) {
  return text.find('x') == std::string::npos && parse_number(text, kMaxBoards - 1, board);
}

// Opens an existing board set for show and set: these never create one. Only a change takes the
// set's lock: a look must not wait for a tool (which may be stopped while it holds the lock).
bool open_existing(BoardStore& store, bool change, SetConfig* config, std::string* error) {
  if (!is_directory(store.dir())) {
    *error = store.dir() + ": no board set here (kvx_sim init makes one)";
    return false;
  }
  // A look skips the lock. With change set, the && means load_config runs only once the lock is
  // taken.
  return (!change || store.lock(error)) && store.load_config(config, error);
}

int run_init(Console& console, const std::vector<std::string>& words) {
  if (words.size() < 3) return usage_error(console, "init needs DIR");
  Options options;
  std::string error;
  // Options start after "kvx_sim init DIR" (word 3). serving is false, so the serve-only options
  // are refused here.
  if (!parse_options(words, 3, false, &options, &error)) return usage_error(console, error);
  BoardStore store(words[2]);
  SetConfig config;
  // The set is locked before prepare writes to it. The line printed below reports the config as
  // loaded back after prepare.
  if (!store.lock(&error) || !store.prepare(options.set, &error) ||
      !store.load_config(&config, &error)) {
    return failed(console, error);
  }
  console.print("%s: %u %s board%s\n", store.dir().c_str(), config.boards, chip_name(config.chip),
                config.boards == 1 ? "" : "s");
  return kExitOk;
}

int run_show(Console& console, const std::vector<std::string>& words) {
  // The words are the program, "show", DIR and an optional BOARD.
  if (words.size() < 3 || words.size() > 4) return usage_error(console, "show takes DIR [BOARD]");
  uint32_t only = 0;
  const bool one = words.size() == 4;
  if (one && !parse_board(words[3], &only))
    return usage_error(console, "bad board number " + words[3]);
  BoardStore store(words[2]);
  SetConfig config;
  std::string error;
  if (!open_existing(store, false, &config, &error)) return failed(console, error);
  if (one && only >= config.boards) {
    return failed(console, store.dir() + ": no board " + std::to_string(only) + " (" +
                               count_boards(config.boards) + ")");
  }
  std::string out = "# " + store.dir() + ": " + std::to_string(config.boards) + " " +
                    chip_name(config.chip) + " board" + (config.boards == 1 ? "" : "s") + "\n";
  // Worked: for "show DIR 1" the loop runs only for i = 1; without BOARD it runs from 0 to
  // config.boards - 1.
  for (uint32_t i = one ? only : 0; i < (one ? only + 1 : config.boards); ++i) {
    // Read without the board's lock: a tool at work holds it through each exchange, back to back,
    // and every file a reader sees is whole (replaced by rename, or a chunk counted last).
    Board board;
    if (!store.load_board(i, config.chip, &board, &error)) return failed(console, error);
    out += describe_board(board, i);
  }
  // The whole text is built before it is written, so a load that fails partway prints only the
  // error and no partial listing.
  console.write(out.data(), out.size());
  return kExitOk;
}

int run_set(Console& console, const std::vector<std::string>& words) {
  if (words.size() < 5) return usage_error(console, "set needs DIR BOARD key=value...");
  uint32_t index = 0;
  if (!parse_board(words[3], &index)) return usage_error(console, "bad board number " + words[3]);
  BoardStore store(words[2]);
  SetConfig config;
  std::string error;
  // change is true, so set takes the set's lock before it checks the board index and before it
  // takes the board's lock.
  if (!open_existing(store, true, &config, &error)) return failed(console, error);
  if (index >= config.boards) {
    return failed(console, store.dir() + ": no board " + std::to_string(index) + " (" +
                               count_boards(config.boards) + ")");
  }
  // The board's own lock keeps tools at work on it out of this change, and makes them read it.
  if (!store.lock_board(index, &error)) return failed(console, error);
  Board board;
  if (!store.load_board(index, config.chip, &board, &error)) return failed(console, error);
  for (size_t i = 4; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos)
      return usage_error(console, "expected key=value, got '" + words[i] + "'");
    // The key is the text before the first '=' and the value is everything after it, so "name=a=b"
    // gives the value "a=b".
    if (!set_board_field(board, std::string_view(words[i]).substr(0, eq),
                         std::string_view(words[i]).substr(eq + 1), &error)) {
      return failed(console, error);  // nothing is written unless every assignment is good
    }
  }
  // Reached only when every assignment above succeeded; the board is then saved once.
  if (!store.save_board(index, board, true, true, &error)) return failed(console, error);
  return kExitOk;
}

int run_serve(Console& console, const std::vector<std::string>& words) {
  if (words.size() < 3) return usage_error(console, "serve needs DIR");
  Options options;
  std::string error;
  if (!parse_options(words, 3, true, &options, &error)) return usage_error(console, error);
  // This passes only when exactly one transport is given: --tcp without --unix, or --unix without
  // --tcp. Both or neither is a usage error.
  if (options.tcp == !options.unix_path.empty()) {
    return usage_error(console, "serve needs exactly one of --unix PATH and --tcp PORT");
  }
  DriverOptions driver{words[2], options.set, options.legacy, &console};
  {
    // Make or check the board set now, so a bad directory fails before anyone connects.
    BoardStore store(driver.dir);
    // The check runs in its own block so this store does not outlive it; a bad directory fails
    // before any socket is opened.
    if (!store.lock(&error) || !store.prepare(driver.set, &error)) return failed(console, error);
  }
  SimServer server(driver, options.limits);
  Wakeup stop;
  // The Wakeup and signal handlers are set up before listening, so a stop signal can end run.
  if (!stop.ok() || !install_stop_signals(stop))
    return failed(console, "cannot set up signal handling");
  std::string where;
  if (options.tcp) {
    if (!server.listen_tcp(options.tcp_port, &error)) return failed(console, error);
    where = "127.0.0.1:" + std::to_string(server.port());
  } else {
    if (!server.listen_unix(options.unix_path, &error)) return failed(console, error);
    where = options.unix_path;
  }
  console.print("serving %s on %s\n", driver.dir.c_str(), where.c_str());
  flush_out(console);
  // Blocks until stop is notified or serving fails.
  if (!server.run(stop, &error)) return failed(console, error);
  return kExitOk;
}

int run_help_words(Console& console, const std::vector<std::string>& words) {
  // "help" must stand alone; "kvx_sim help x" is a usage error.
  return words.size() == 2 ? run_help(console) : usage_error(console, "help takes no arguments");
}

struct Verb {
  const char* word;
  int (*run)(Console& console, const std::vector<std::string>& words);
  const char* forms;  // the words that follow, as VerbForms describes them
};

// Lookup in sim_tool_main and the list returned by sim_tool_verbs both follow this order.
constexpr auto kVerbs = std::to_array<Verb>({
    {"init", run_init, "DIR [--boards N] [--chip m054|m487]"},
    {"show", run_show, "DIR N"},
    {"set", run_set, "DIR N KEY=..."},
    {"serve", run_serve,
     "DIR [--unix FILE] [--tcp N] [--boards N] [--chip m054|m487] [--legacy] [--max-clients N] "
     "[--idle-timeout N] [--request-timeout N]"},
    {"help", run_help_words, ""},
});

// Built at compile time from kVerbs, so the two tables always share the same words and form
// strings.
constexpr auto kVerbForms = [] {
  std::array<VerbForms, kVerbs.size()> forms{};
  for (size_t i = 0; i < kVerbs.size(); ++i) forms[i] = {kVerbs[i].word, kVerbs[i].forms};
  return forms;
}();

}  // namespace

int sim_tool_main(Console& console, int argc, char** argv) {
  // words[0] is the program name and words[1] is the verb; every verb's argument positions count
  // from there.
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() < 2) return usage_error(console, "no command");
  std::string& command = words[1];
  // The verb word is rewritten in place so that the help entry matches; "-h extra" then fails as
  // "help takes no arguments".
  if (command == "--help" || command == "-h") command = "help";
  for (const Verb& verb : kVerbs) {
    if (command == verb.word) return verb.run(console, words);
  }
  return usage_error(console, "unknown command '" + command + "'");
}

// The span views a static constexpr array, so it stays valid for the whole program.
std::span<const VerbForms> sim_tool_verbs() {
  return kVerbForms;
}

}  // namespace kvx::sim
