#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::sim {

/// The fault plan's format, as `kvx_sim help` prints it.
extern const char* const kFaultPlanHelp;

enum class FaultAction : uint8_t {
  kNoAnswer,
  kFailWrite,
  kFailRead,
  kSwapEcho,
  kWrongEcho,
  kStatus,
  kShortRead,
  kRefuse,
  kBadCode,
  kOwnData,
  kVersion,    // driver level
  kCountFail,  // driver level
};

struct FaultRule {
  size_t line = 0;  // line in the file; also keys the rule's exchange counter
  int board = -1;   // -1: any
  int group = -1;
  int code = -1;
  uint32_t nth = 0;  // 0: every matching exchange
  FaultAction action = FaultAction::kNoAnswer;
  uint32_t value = 0;  // status, short-read count, refusal count or version
};

struct FaultPlan {
  std::vector<FaultRule> rules;
};

/// Errors name the line: "line 3: unknown action 'fial-write'".
[[nodiscard]] bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* error);

/// What the rules do to one exchange (a frame write and the read of its answer).
struct ExchangeFaults {
  bool no_answer = false;
  bool fail_write = false;
  bool fail_read = false;
  bool swap_echo = false;
  bool wrong_echo = false;
  bool status_given = false;
  uint32_t status = 0;
  bool short_read_given = false;
  uint32_t short_read = 0;
  uint32_t refuse = 0;
  bool bad_code = false;
  bool own_data = false;
};

/// Matching-exchange counts of one port instance (one tool process or one client connection).
class FaultCounters {
 public:
  /// Counts the exchange for every rule whose selectors match and collects what fires.
  ExchangeFaults on_exchange(const FaultPlan& plan, uint8_t board, uint8_t group, uint8_t code);

 private:
  std::map<size_t, uint32_t> counts_;
};

/// The version the driver reports under the plan (its own when no rule says otherwise).
uint32_t planned_version(const FaultPlan& plan, uint32_t version);
bool planned_count_failure(const FaultPlan& plan);

}  // namespace kvx::sim
