#include "sim/virtual_driver.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/console.h"
#include "sim/mcu_model.h"

namespace kvx::sim {

namespace {

// Releases the set's lock when its work is done, whichever way it ends.
class LockScope {
 public:
  explicit LockScope(BoardStore& store) : store_(store) {}
  ~LockScope() { store_.unlock(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  BoardStore& store_;
};

// Releases a board's lock taken for one request when it is done, whichever way it ends.
class BoardScope {
 public:
  BoardScope(BoardStore& store, uint8_t board, bool taken)
      : store_(store), board_(board), taken_(taken) {}
  ~BoardScope() {
    if (taken_) store_.unlock_board(board_);
  }
  BoardScope(const BoardScope&) = delete;
  BoardScope& operator=(const BoardScope&) = delete;

 private:
  BoardStore& store_;
  uint8_t board_;
  bool taken_;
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
  Console standard;
  (options_.console != nullptr ? *options_.console : standard)
      .eprint("kvx_sim: %s\n", error.c_str());
}

bool VirtualDriver::prepare_once(std::string* error) {
  if (prepared_) return true;
  // The set's shape is fixed once it is made: it is read once per instance.
  LockScope scope(store_);
  if (!store_.lock(error) || !store_.prepare(options_.set, error) ||
      !store_.load_config(&config_, error)) {
    return false;
  }
  prepared_ = true;
  return true;
}

bool VirtualDriver::refresh_plan(std::string* error) {
  const std::string file = store_.path("faults");
  FileStamp stamp;
  switch (stamp_file(file, &stamp, error)) {
    case FileRead::kMissing:
      plan_ = {};
      plan_kept_ = false;
      return true;
    case FileRead::kFailed:
      return false;
    case FileRead::kOk:
      break;
  }
  if (plan_kept_ && stamp.same_file_version(plan_stamp_)) return true;
  plan_kept_ = false;
  std::string text;
  switch (store_.read_faults(&text, error)) {
    case FileRead::kMissing:
      plan_ = {};
      return true;
    case FileRead::kFailed:
      return false;
    case FileRead::kOk:
      break;
  }
  FaultPlan plan;
  std::string why;
  if (!parse_fault_plan(text, &plan, &why)) {
    *error = file + " " + why;
    return false;
  }
  plan_ = std::move(plan);
  // A plan edited just now could be edited again within its file's time resolution: it is read
  // again until its stamp has settled.
  plan_kept_ = stamp.settled;
  plan_stamp_ = stamp;
  return true;
}

bool VirtualDriver::begin() {
  std::string error;
  if (prepare_once(&error) && (plan_held_ || refresh_plan(&error))) return true;
  report(error);
  return false;
}

uint32_t VirtualDriver::version() {
  if (!begin()) return 0;
  return planned_version(plan_, kDriverVersion);
}

uint32_t VirtualDriver::enclosure_count(uint32_t controller) {
  if (!begin() || planned_count_failure(plan_) || controller != 0) return kCountFailed;
  return config_.boards;
}

int VirtualDriver::transaction(PassThroughIn request, PassThroughOut response, uint32_t* returned) {
  namespace pt = passthrough;
  std::fill(response.begin(), response.end(), 0);
  *returned = 0;
  if (!begin()) return -1;
  // Within one held exchange the plan is read at its first request only: an edit made meanwhile
  // counts from the next exchange, as one made just after this one would.
  plan_held_ = !exchanges_held_.empty();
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
  if (r.board >= config_.boards || r.length == 0 || r.length > kMaxMessage) return -1;

  // The board's lock orders every request to it: within a tool's exchange it is held already,
  // otherwise it is taken for this request alone. Requests to other boards go on meanwhile.
  const bool held = store_.board_held(r.board);
  if (!held) {
    std::string error;
    switch (store_.lock_board_within(r.board, kBoardWaitMs, &error)) {
      case LockWait::kHeld:
        break;
      case LockWait::kBusy:
        report(store_.dir() + ": board " + std::to_string(r.board) + " stayed held for " +
               std::to_string(kBoardWaitMs / 1000) + " s");
        return -1;
      case LockWait::kFailed:
        report(error);
        return -1;
    }
  }
  BoardScope scope(store_, r.board, !held);
  if (r.direction == pt::kWrite) {
    return write_frame(r.board, request.subspan(r.frame_at, r.length));
  }
  return read_frame(r.board, r.length, response, returned);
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

int VirtualDriver::write_frame(uint8_t board, std::span<const uint8_t> bytes) {
  Frame request{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), request.size()), request.begin());
  const bool session = is_session_message(bytes);
  const ExchangeFaults faults =
      session ? counters_.on_exchange(plan_, board, kSessionGroup, bytes[kSessionTypeAt])
              : counters_.on_exchange(plan_, board, request[kReqGroup], request[kReqCode]);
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

  Board* state = store_.cached_board(board, config_.chip, &error);
  if (state == nullptr) {
    report(error);
    return -1;
  }
  if (session) {
    const size_t n = answer_session(
        sessions_[board], state->info, bytes,
        SessionFaults{.bad_code = faults.bad_code, .own_data = faults.own_data}, answer.frame);
    answer.silent = n == 0;
    // Whatever is read of a short answer is a whole frame, zeros after the message.
    answer.length = static_cast<uint8_t>(std::max<size_t>(n, kFrameSize));
    if (faults.status_given) answer.frame[kSessionStatusAt] = static_cast<uint8_t>(faults.status);
    answer.fail_read = faults.fail_read;
    if (faults.short_read_given) answer.length = static_cast<uint8_t>(faults.short_read);
    return save(board, answers);
  }
  McuContext context{*state, request, std::span(answer.frame).first<kFrameSize>()};
  answer_frame(context);
  if (!store_.save_board(board, *state, context.info_changed, context.image_changed, &error,
                         context.loader_changed) ||
      !store_.save_board_state(board, *state, context.devices_changed, context.host_changed,
                               &error)) {
    report(error);
    return -1;
  }

  spoil_frame_answer(faults, answer);
  return save(board, answers);
}

int VirtualDriver::read_frame(uint8_t board, size_t length, PassThroughOut response,
                              uint32_t* returned) {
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
        counters_.on_exchange(plan_, board, cmd::kSimpleRead.group, cmd::kSimpleRead.code);
    if (faults.refuse > 0) {
      refusals_ = faults.refuse - 1;
      return -1;
    }
    Answer answer = answers.last.present ? answers.last : Answer{};
    spoil_frame_answer(faults, answer);
    answer.silent = faults.no_answer;
    return deliver(answer, length, response, returned);
  }
  const Answer answer = answers.waiting;
  answers.waiting = {};
  // What a read delivers is the answer a plain read gets again.
  if (!answer.fail_read && !answer.silent) answers.last = answer;
  if (save(board, answers) != 0) return -1;
  return deliver(answer, length, response, returned);
}

int VirtualDriver::save(uint8_t board, const AnswerRegister& answers) {
  std::string error;
  if (store_.save_answers(board, answers, &error)) return 0;
  report(error);
  return -1;
}

LockWait VirtualDriver::lock_exchange(uint8_t board, uint32_t timeout_ms, std::string* error) {
  // A set that cannot be used, or a board it does not have, holds nothing: the exchange fails
  // on its own and says why.
  std::string why;
  if (!prepare_once(&why) || board >= config_.boards) return LockWait::kHeld;
  const LockWait wait = store_.lock_board_within(board, timeout_ms, error);
  if (wait == LockWait::kHeld) {
    exchanges_held_.insert(board);
    plan_held_ = false;
  }
  return wait;
}

void VirtualDriver::unlock_exchange(uint8_t board) {
  store_.unlock_board(board);
  exchanges_held_.erase(board);
  if (exchanges_held_.empty()) plan_held_ = false;
}

}  // namespace kvx::sim
