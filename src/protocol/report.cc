#include "protocol/report.h"

#include <utility>

namespace kvx {

ReportState& report_state() {
  // Per thread: boards worked on at once each report their own.
  thread_local ReportState state;
  return state;
}

ReportState take_report() {
  return std::exchange(report_state(), {});
}

ReportState take_report_of(std::optional<uint32_t> row) {
  ReportState taken = take_report();
  if (taken.result_row != row) taken.result.reset();
  return taken;
}

}  // namespace kvx
