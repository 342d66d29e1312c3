#include "frontend/upgrade_options.h"

#include <algorithm>
#include <array>

#include "frontend/leading_options.h"
#include "platform/console.h"

namespace kvx {

namespace {

constexpr std::array<OptionSpec, 5> kUpgradeOptions = {{
    {"board", 'b', OptionValue::kRequired},
    {"parallel", 0, OptionValue::kOptional},
    {"json", 0, OptionValue::kNone},
    {"plan", 0, OptionValue::kNone},
    {"skip-current", 0, OptionValue::kNone},
}};

// Significant digits a value here may have; more are beyond any count of boards.
constexpr size_t kMostDigits = 9;

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a decimal text, leading zeros aside; false when it has too many digits to be one.
bool small_decimal(std::string_view digits, uint32_t& value) {
  const size_t first = digits.find_first_not_of('0');
  digits.remove_prefix(first == std::string_view::npos ? digits.size() : first);
  if (digits.size() > kMostDigits) return false;
  value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
  return true;
}

std::string quoted(std::string_view text) {
  std::string q = "\"";
  q.append(text).append("\"");
  return q;
}

}  // namespace

bool parse_board_list(std::string_view text, std::vector<uint32_t>& boards, std::string& error) {
  boards.clear();
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (!all_digits(item)) {
      error = "--board: " + quoted(text) + " is not a list of board indices such as 3 or 0,2,5";
      return false;
    }
    uint32_t board = 0;
    if (!small_decimal(item, board) || board >= kMaxBoards) {
      error = "--board: board " + std::string(item) + " is out of range: a controller carries " +
              std::to_string(kMaxBoards) + " boards at most (00 to " +
              std::to_string(kMaxBoards - 1) + ")";
      return false;
    }
    if (std::find(boards.begin(), boards.end(), board) != boards.end()) {
      error = "--board: board " + std::string(item) + " is listed twice";
      return false;
    }
    boards.push_back(board);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

bool parse_at_once(std::string_view text, uint32_t& count, std::string& error) {
  uint32_t value = 0;
  const bool small = all_digits(text) && small_decimal(text, value);
  if (!all_digits(text) || (small && value == 0)) {
    error = "--parallel: " + quoted(text) + " is not a number of boards (1 or more)";
    return false;
  }
  count = small ? std::min(value, kAllAtOnce) : kAllAtOnce;
  return true;
}

bool upgrade_json_asked(int argc, char** argv) {
  LeadingOptions taken;
  std::string error;
  // A malformed option after --json still leaves --json among those taken.
  (void)take_leading_options(argc, argv, kUpgradeOptions, &taken, &error);
  return taken.find("json") != nullptr;
}

bool take_upgrade_options(Console& console, int& argc, char**& argv, UpgradeOptions& options) {
  options = {};
  LeadingOptions taken;
  std::string error;
  bool ok = take_leading_options(argc, argv, kUpgradeOptions, &taken, &error);
  if (ok) {
    if (const TakenOption* board = taken.find("board")) {
      ok = parse_board_list(board->value, options.boards, error);
    }
  }
  if (ok) {
    if (const TakenOption* parallel = taken.find("parallel")) {
      options.at_once = kAllAtOnce;
      options.at_once_given = parallel->has_value;
      if (parallel->has_value) ok = parse_at_once(parallel->value, options.at_once, error);
    }
  }
  if (!ok) {
    console.message(Severity::kError, "%s\n", error.c_str());
    return false;
  }
  // An option after the other words would not be taken: it would be read as a file name or make
  // a form refused for its word count. Words after a "--" that closed the options are left alone.
  const int first = taken.consumed + 1;
  if (const int at = taken.closed ? 0 : option_word_from(argc, argv, first + 1, kUpgradeOptions)) {
    const std::string_view option = option_spelling(argv[at]);
    console.message(Severity::kError, "option %.*s after %s: options go before the other words\n",
                    static_cast<int>(option.size()), option.data(), argv[first]);
    return false;
  }
  options.plan = taken.find("plan") != nullptr;
  options.skip_current = taken.find("skip-current") != nullptr;
  options.rack = taken.find("board") != nullptr || taken.find("parallel") != nullptr ||
                 options.plan || options.skip_current;
  argc = drop_leading_options(argc, argv, taken.consumed);
  return true;
}

}  // namespace kvx
