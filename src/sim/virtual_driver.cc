#include "sim/virtual_driver.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/console.h"
#include "sim/mcu_model.h"

namespace kvx::sim {

namespace {

// Releases the directory lock when a request is done, whichever way it ends.
class LockScope {
 public:
  explicit LockScope(BoardStore& store) : store_(store) {}
  ~LockScope() { store_.unlock(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  BoardStore& store_;
};

// What the fault plan does to a command answer on its way to the host.
void spoil_frame_answer(const ExchangeFaults& faults, Answer& answer) {
  if (faults.wrong_echo) {
    (void)store_be16(answer.frame, kRspEcho,
                     static_cast<uint16_t>(load_be16(answer.frame, kRspEcho) + 1));
  }
  if (faults.swap_echo) std::swap(answer.frame[kRspEcho], answer.frame[kRspEcho + 1]);
  if (faults.status_given) (void)store_be32(answer.frame, kRspStatus, faults.status);
  answer.fail_read = faults.fail_read;
  if (faults.short_read_given) answer.length = static_cast<uint8_t>(faults.short_read);
}

// Hands an answer to a read of `length` bytes: fails, delivers nothing, or as much as both hold.
int deliver(const Answer& answer, size_t length, PassThroughOut response, uint32_t* returned) {
  if (answer.fail_read) return -1;
  if (answer.silent) return 0;
  const size_t n = std::min<size_t>(length, answer.length);
  std::copy_n(answer.frame.begin(), n, response.begin());
  *returned = static_cast<uint32_t>(n);
  return 0;
}

// A pass-through request as the driver reads it, in either layout.
struct Parsed {
  bool extended;
  uint8_t board;
  size_t length;
  uint8_t direction;
  size_t frame_at;
};

Parsed parse(PassThroughIn request) {
  namespace pt = passthrough;
  const bool extended = request[pt::kExtMarker] == pt::kExtendedMarker;
  return {extended, extended ? request[pt::kExtEnclosure] : uint8_t{0},
          extended ? request[pt::kExtLength] : request[pt::kLegacyLength],
          extended ? request[pt::kExtDirection] : request[pt::kLegacyDirection],
          extended ? pt::kExtFrame : pt::kLegacyFrame};
}

}  // namespace

VirtualDriver::VirtualDriver(DriverOptions options)
    : options_(std::move(options)), store_(options_.dir) {}

void VirtualDriver::report(const std::string& error) const {
  console_eprintf("kvx_sim: %s\n", error.c_str());
}

bool VirtualDriver::begin(Step* step) {
  std::string error;
  if (!store_.lock(&error)) {
    report(error);
    return false;
  }
  if (!prepared_) {
    if (!store_.prepare(options_.set, &error)) {
      report(error);
      return false;
    }
    prepared_ = true;
  }
  if (!store_.load_config(&step->config, &error)) {
    report(error);
    return false;
  }
  std::string text;
  switch (store_.read_faults(&text, &error)) {
    case FileRead::kMissing:
      return true;
    case FileRead::kFailed:
      report(error);
      return false;
    case FileRead::kOk:
      break;
  }
  if (!parse_fault_plan(text, &step->plan, &error)) {
    report(store_.path("faults") + " " + error);
    return false;
  }
  return true;
}

uint32_t VirtualDriver::version() {
  Step step;
  LockScope scope(store_);
  if (!begin(&step)) return 0;
  return planned_version(step.plan, kDriverVersion);
}

uint32_t VirtualDriver::enclosure_count(uint32_t controller) {
  Step step;
  LockScope scope(store_);
  if (!begin(&step) || planned_count_failure(step.plan) || controller != 0) return kCountFailed;
  return step.config.boards;
}

int VirtualDriver::transaction(PassThroughIn request, PassThroughOut response, uint32_t* returned) {
  namespace pt = passthrough;
  std::fill(response.begin(), response.end(), 0);
  *returned = 0;
  Step step;
  LockScope scope(store_);
  if (!begin(&step)) return -1;
  if (refusals_ > 0) {
    --refusals_;
    return -1;
  }
  if (request[pt::kController] != 0) return -1;  // one controller only

  const Parsed r = parse(request);
  if (r.direction != pt::kWrite && r.direction != pt::kRead) return -1;
  // A legacy driver takes the extended request for something it cannot carry: it accepts it and
  // nothing reaches any MCU.
  if (r.extended && options_.legacy_only) return 0;
  if (r.board >= step.config.boards || r.length == 0 || r.length > kMaxMessage) return -1;

  if (r.direction == pt::kWrite) {
    return write_frame(step, r.board, request.subspan(r.frame_at, r.length));
  }
  return read_frame(step, r.board, r.length, response, returned);
}

RequestRoute VirtualDriver::route(PassThroughIn request) const {
  namespace pt = passthrough;
  const Parsed r = parse(request);
  if (request[pt::kController] != 0 || (r.extended && options_.legacy_only) || r.length == 0 ||
      r.length > kMaxMessage) {
    return {};
  }
  if (r.direction == pt::kRead) return {Direction::kRead, r.board};
  if (r.direction != pt::kWrite) return {};
  const std::span<const uint8_t> frame = request.subspan(r.frame_at, r.length);
  bool restart = false;
  if (!is_session_message(frame) && frame.size() > kReqCode) {
    for (const McuCommand& c : {cmd::kReset, cmd::kRunLdrom, cmd::kRunAprom}) {
      restart = restart || (frame[kReqGroup] == c.group && frame[kReqCode] == c.code);
    }
  }
  return {Direction::kWrite, r.board, !restart};
}

int VirtualDriver::write_frame(const Step& step, uint8_t board, std::span<const uint8_t> bytes) {
  Frame request{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), request.size()), request.begin());
  const bool session = is_session_message(bytes);
  const ExchangeFaults faults =
      session ? counters_.on_exchange(step.plan, board, kSessionGroup, bytes[kSessionTypeAt])
              : counters_.on_exchange(step.plan, board, request[kReqGroup], request[kReqCode]);
  if (faults.refuse > 0) {
    refusals_ = faults.refuse - 1;  // this write is the first refused transaction
    return -1;
  }
  if (faults.fail_write) return -1;

  std::string error;
  AnswerRegister answers;
  if (!store_.load_answers(board, &answers, &error)) {
    report(error);
    return -1;
  }
  Answer& answer = answers.waiting;
  answer = {};
  answer.present = true;
  if (faults.no_answer) {
    answer.silent = true;
    return save(board, answers);
  }

  Board state;
  if (!store_.load_board(board, step.config.chip, &state, &error)) {
    report(error);
    return -1;
  }
  if (session) {
    const size_t n = answer_session(
        sessions_[board], state.info, bytes,
        SessionFaults{.bad_code = faults.bad_code, .own_data = faults.own_data}, answer.frame);
    answer.silent = n == 0;
    // Whatever is read of a short answer is a whole frame, zeros after the message.
    answer.length = static_cast<uint8_t>(std::max<size_t>(n, kFrameSize));
    if (faults.status_given) answer.frame[kSessionStatusAt] = static_cast<uint8_t>(faults.status);
    answer.fail_read = faults.fail_read;
    if (faults.short_read_given) answer.length = static_cast<uint8_t>(faults.short_read);
    return save(board, answers);
  }
  McuContext context{state, request, std::span(answer.frame).first<kFrameSize>()};
  answer_frame(context);
  if ((context.info_changed || context.image_changed || context.loader_changed) &&
      !store_.save_board(board, state, context.info_changed, context.image_changed, &error,
                         context.loader_changed)) {
    report(error);
    return -1;
  }
  if ((context.devices_changed || context.host_changed) &&
      !store_.save_board_state(board, state, context.devices_changed, context.host_changed,
                               &error)) {
    report(error);
    return -1;
  }

  spoil_frame_answer(faults, answer);
  return save(board, answers);
}

int VirtualDriver::read_frame(const Step& step, uint8_t board, size_t length,
                              PassThroughOut response, uint32_t* returned) {
  AnswerRegister answers;
  std::string error;
  if (!store_.load_answers(board, &answers, &error)) {
    report(error);
    return -1;
  }
  if (!answers.waiting.present) {
    // A plain read, with no frame written for it: an exchange of its own for the fault plan. It
    // delivers the last answer again; an MCU that has answered nothing since power-on holds zeros.
    const ExchangeFaults faults =
        counters_.on_exchange(step.plan, board, cmd::kSimpleRead.group, cmd::kSimpleRead.code);
    if (faults.refuse > 0) {
      refusals_ = faults.refuse - 1;
      return -1;
    }
    Answer answer = answers.last.present ? answers.last : Answer{};
    spoil_frame_answer(faults, answer);
    answer.silent = faults.no_answer;
    return deliver(answer, length, response, returned);
  }
  Answer answer = answers.waiting;
  answers.waiting = {};
  if (save(board, answers) != 0) return -1;
  const int rc = deliver(answer, length, response, returned);
  if (rc != 0 || answer.silent) return rc;
  answers.last = answer;
  return save(board, answers);
}

int VirtualDriver::save(uint8_t board, const AnswerRegister& answers) {
  std::string error;
  if (store_.save_answers(board, answers, &error)) return 0;
  report(error);
  return -1;
}

LockWait VirtualDriver::lock_exchange(uint8_t board, uint32_t timeout_ms, std::string* error) {
  FileLock& lock = exchange_locks_[board];
  if (!lock.is_open()) {
    // A set that cannot be used, or a board it does not have, holds nothing: the exchange fails
    // on its own and says why.
    SetConfig config;
    std::string why;
    {
      LockScope scope(store_);
      if (!store_.lock(&why) || (!prepared_ && !store_.prepare(options_.set, &why)) ||
          !store_.load_config(&config, &why)) {
        return LockWait::kHeld;
      }
      prepared_ = true;
    }
    if (board >= config.boards) return LockWait::kHeld;
    if (!lock.open(store_.exchange_lock_path(board), 0644, error)) return LockWait::kFailed;
  }
  return lock.lock_within(timeout_ms, error);
}

void VirtualDriver::unlock_exchange(uint8_t board) {
  auto it = exchange_locks_.find(board);
  if (it != exchange_locks_.end()) it->second.unlock();
}

}  // namespace kvx::sim
