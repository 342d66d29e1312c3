#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channel/driver_port.h"
#include "platform/console.h"

namespace kvx {

/// The upgrade tool's leading options.
struct UpgradeOptions {
  bool rack = false;  // --board, --parallel, --plan or --skip-current: the run ends with its table
  std::vector<uint32_t> boards;  // --board: the boards to upgrade; empty: every board listed
  uint32_t at_once = 0;          // --parallel: boards upgraded side by side; 0: one after another
  bool at_once_given = false;    // --parallel=N rather than --parallel
  bool plan = false;             // --plan: what a run would do to each board, nothing written
  bool skip_current = false;     // --skip-current: a board that holds the images is not written
};

/// --parallel without a number: every selected board at once.
inline constexpr uint32_t kAllAtOnce = kMaxBoards;

/// Whether the leading options ask for --json, read without taking them (document mode begins
/// before anything is printed, even when a later option is malformed).
[[nodiscard]] bool upgrade_json_asked(int argc, char** argv);

/// Takes `--board LIST` (`-b LIST`), `--parallel[=N]`, `--plan`, `--skip-current` and `--json` off
/// the start of the command line; `argc` and `argv` then hold the program name and the words after
/// them. false, with its line printed, for an option that is malformed or written after the other
/// words: nothing is sent to any board then.
[[nodiscard]] bool take_upgrade_options(Console& console, int& argc, char**& argv,
                                        UpgradeOptions& options);

/// A board list: decimal indices below kMaxBoards separated by commas, each at most once
/// ("3", "0,2,5"). false, with the reason in `error`, for anything else.
[[nodiscard]] bool parse_board_list(std::string_view text, std::vector<uint32_t>& boards,
                                    std::string& error);

/// The N of --parallel=N: a decimal number of at least 1 (more than kMaxBoards means all).
[[nodiscard]] bool parse_at_once(std::string_view text, uint32_t& count, std::string& error);

}  // namespace kvx
