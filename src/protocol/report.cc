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

}  // namespace kvx
