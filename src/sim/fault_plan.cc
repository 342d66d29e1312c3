// Fault plan: DIR/faults, one rule per line; `#` starts a comment, blank lines are skipped.
//
//   [board=N] [group=0xGG] [code=0xCC] [nth=K] ACTION
//
// Selectors default to any. nth=K fires on the K-th exchange (1-based) matching the other
// selectors, counted per port instance: per tool process in-process, per client connection when
// served. Numbers are decimal or 0x hexadecimal. Exchange actions:
//   no-answer      the MCU stays silent and does not act on the frame: the read delivers no
//                  data (returned 0, zero buffer)
//   fail-write     the driver fails the write transaction; the MCU never sees the frame
//   fail-read      the MCU acts on the frame but the driver fails the read
//   swap-echo      the two checksum echo bytes are swapped
//   wrong-echo     the echo is the checksum plus one
//   status=V       the status word is V, the payload as normal
//   short-read=N   the read delivers only the first N bytes (returned N, zeros after)
//   refuse=N       the driver refuses N transactions with a general failure, starting with the
//                  write of the matching exchange
//   bad-code       the secure session's RAKP2 code or RAKP4 integrity value is wrong, or its
//                  data message answer goes in the clear
//   own-data       the secure session's data message is answered with a data message of the
//                  board's own (other bytes, well formed and protected) instead of its echo
// Session messages match group=0xbe and their payload type as code; status=V sets their status
// byte.
// Driver actions (no selectors):
//   version=V      the driver reports version V (0: not reachable)
//   count-fail     the enclosure count query fails (0xFFFFFFFF)
// A line that does not parse makes every driver request fail, naming the line: a plan is never
// half applied.
#include "sim/fault_plan.h"

#include "sim/board_text.h"
#include "sim/text_lines.h"

namespace kvx::sim {

const char* const kFaultPlanHelp =
    "Fault plan: DIR/faults, one rule per line, '#' comments:\n"
    "  [board=N] [group=0xGG] [code=0xCC] [nth=K] ACTION\n"
    "Selectors default to any; nth=K fires on the K-th matching exchange only (counted per tool\n"
    "process in-process, per client connection when served).\n"
    "Exchange actions:\n"
    "  no-answer      the MCU ignores the frame: the read delivers no data\n"
    "  fail-write     the driver fails the write transaction\n"
    "  fail-read      the MCU acts, the driver fails the read transaction\n"
    "  swap-echo      the checksum echo bytes are swapped\n"
    "  wrong-echo     the checksum echo is one too high\n"
    "  status=V       the status word is V\n"
    "  short-read=N   the read delivers only N bytes\n"
    "  refuse=N       the driver refuses N transactions, from this exchange's write on\n"
    "  bad-code       a wrong RAKP2 code or RAKP4 integrity value, a data answer in the clear\n"
    "  own-data       a data message answered with the board's own, not its echo\n"
    "Session messages match group=0xbe and their payload type as code.\n"
    "Driver actions (no selectors):\n"
    "  version=V      the driver reports version V (0: not reachable)\n"
    "  count-fail     the enclosure count query fails\n"
    "A bad line makes every request fail with a message naming it.\n";

namespace {

struct ActionDescriptor {
  const char* word;
  FaultAction action;
  bool takes_value;
  uint32_t max;
};

constexpr ActionDescriptor kActions[] = {
    {"no-answer", FaultAction::kNoAnswer, false, 0},
    {"fail-write", FaultAction::kFailWrite, false, 0},
    {"fail-read", FaultAction::kFailRead, false, 0},
    {"swap-echo", FaultAction::kSwapEcho, false, 0},
    {"wrong-echo", FaultAction::kWrongEcho, false, 0},
    {"status", FaultAction::kStatus, true, 0xFFFFFFFFu},
    {"short-read", FaultAction::kShortRead, true, 64},
    {"refuse", FaultAction::kRefuse, true, 1000000},
    {"bad-code", FaultAction::kBadCode, false, 0},
    {"own-data", FaultAction::kOwnData, false, 0},
    {"version", FaultAction::kVersion, true, 0xFFFFFFFFu},
    {"count-fail", FaultAction::kCountFail, false, 0},
};

bool driver_level(FaultAction action) {
  return action == FaultAction::kVersion || action == FaultAction::kCountFail;
}

bool parse_rule(std::string_view row, FaultRule* rule, std::string* error) {
  bool have_action = false;
  bool have_nth = false;
  while (!row.empty()) {
    size_t skip = row.find_first_not_of(" \t\r");
    if (skip == std::string_view::npos) break;
    row.remove_prefix(skip);
    size_t end = row.find_first_of(" \t\r");
    std::string_view word = row.substr(0, end);
    row.remove_prefix(end == std::string_view::npos ? row.size() : end);

    size_t eq = word.find('=');
    std::string_view name = word.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    const bool has_value = eq != std::string_view::npos;
    // Built by appending: g++ 12 at -O3 warns falsely on "'" + std::string(...).
    std::string quoted = "'";
    quoted.append(word).append("'");

    int* selector = name == "board"   ? &rule->board
                    : name == "group" ? &rule->group
                    : name == "code"  ? &rule->code
                                      : nullptr;
    if (selector != nullptr || name == "nth") {
      uint32_t n = 0;
      const uint32_t max = name == "nth" ? 0xFFFFFFFFu : 255;
      if (!has_value || !parse_number(value, max, &n) || (name == "nth" && n == 0)) {
        *error =
            "bad selector " + quoted + (name == "nth" ? " (nth counts from 1)" : " (0 to 255)");
        return false;
      }
      if ((selector != nullptr && *selector >= 0) || (name == "nth" && have_nth)) {
        *error = "repeated selector " + quoted;
        return false;
      }
      if (selector != nullptr) {
        *selector = static_cast<int>(n);
      } else {
        rule->nth = n;
        have_nth = true;
      }
      continue;
    }

    const ActionDescriptor* entry = nullptr;
    for (const ActionDescriptor& a : kActions) {
      if (name == a.word) entry = &a;
    }
    if (entry == nullptr) {
      *error = "unknown action " + quoted;
      return false;
    }
    if (have_action) {
      *error = "more than one action (" + quoted + ")";
      return false;
    }
    if (entry->takes_value != has_value ||
        (has_value && !parse_number(value, entry->max, &rule->value))) {
      *error = entry->takes_value
                   ? "action " + quoted + " needs a value from 0 to " + std::to_string(entry->max)
                   : "action " + quoted + " takes no value";
      return false;
    }
    rule->action = entry->action;
    have_action = true;
  }
  if (!have_action) {
    *error = "no action";
    return false;
  }
  if (driver_level(rule->action) &&
      (rule->board >= 0 || rule->group >= 0 || rule->code >= 0 || have_nth)) {
    *error = "driver actions take no selectors";
    return false;
  }
  return true;
}

}  // namespace

bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* error) {
  FaultPlan parsed;
  std::string_view row;
  for (size_t number = 1; next_line(text, &row); ++number) {
    row = row.substr(0, row.find('#'));
    if (row.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    FaultRule rule;
    rule.line = number;
    std::string why;
    if (!parse_rule(row, &rule, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    parsed.rules.push_back(rule);
  }
  *plan = std::move(parsed);
  return true;
}

ExchangeFaults FaultCounters::on_exchange(const FaultPlan& plan, uint8_t board, uint8_t group,
                                          uint8_t code) {
  ExchangeFaults faults;
  for (const FaultRule& rule : plan.rules) {
    if (driver_level(rule.action)) continue;
    if ((rule.board >= 0 && rule.board != board) || (rule.group >= 0 && rule.group != group) ||
        (rule.code >= 0 && rule.code != code)) {
      continue;
    }
    const uint32_t seen = ++counts_[rule.line];
    if (rule.nth != 0 && rule.nth != seen) continue;
    switch (rule.action) {
      case FaultAction::kNoAnswer:
        faults.no_answer = true;
        break;
      case FaultAction::kFailWrite:
        faults.fail_write = true;
        break;
      case FaultAction::kFailRead:
        faults.fail_read = true;
        break;
      case FaultAction::kSwapEcho:
        faults.swap_echo = true;
        break;
      case FaultAction::kWrongEcho:
        faults.wrong_echo = true;
        break;
      case FaultAction::kStatus:
        faults.status_given = true;
        faults.status = rule.value;
        break;
      case FaultAction::kShortRead:
        faults.short_read_given = true;
        faults.short_read = rule.value;
        break;
      case FaultAction::kRefuse:
        faults.refuse = rule.value > faults.refuse ? rule.value : faults.refuse;
        break;
      case FaultAction::kBadCode:
        faults.bad_code = true;
        break;
      case FaultAction::kOwnData:
        faults.own_data = true;
        break;
      case FaultAction::kVersion:
      case FaultAction::kCountFail:
        break;
    }
  }
  return faults;
}

uint32_t planned_version(const FaultPlan& plan, uint32_t version) {
  for (const FaultRule& rule : plan.rules) {
    if (rule.action == FaultAction::kVersion) version = rule.value;
  }
  return version;
}

bool planned_count_failure(const FaultPlan& plan) {
  for (const FaultRule& rule : plan.rules) {
    if (rule.action == FaultAction::kCountFail) return true;
  }
  return false;
}

}  // namespace kvx::sim
