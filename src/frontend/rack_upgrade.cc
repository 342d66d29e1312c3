#include "frontend/rack_upgrade.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channel/device_channel.h"
#include "dataflash/layout.h"
#include "frontend/port_setup.h"
#include "platform/console.h"
#include "protocol/board.h"

namespace kvx {

namespace {

// Live lines are redrawn at most this often; between redraws the main thread sleeps.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr int kStepWidth = 20;

const char* step_text(BoardStep step) {
  switch (step) {
    case BoardStep::kWaiting:
      return "waiting";
    case BoardStep::kChecking:
      return "checking firmware";
    case BoardStep::kLoader:
      return "switching to loader";
    case BoardStep::kFirmware:
      return "sending firmware";
    case BoardStep::kRestarting:
      return "restarting";
    case BoardStep::kDataflashRead:
      return "reading data flash";
    case BoardStep::kDataflashWrite:
      return "writing data flash";
    case BoardStep::kDataflashVerify:
      return "verifying data flash";
    case BoardStep::kUpgraded:
      return "upgraded";
    case BoardStep::kFailed:
      return "failed";
    case BoardStep::kCurrent:
      return "current";
    case BoardStep::kNotStarted:
      break;
  }
  return "not started";
}

enum class SlotState : uint8_t { kWaiting, kRunning, kFinished, kReported };

class Rack;

// One board of the run. Its record and buffer belong to its thread while the board runs and to
// the main thread once it has finished; what its live line shows is shared under the rack's
// mutex.
struct Slot final : BoardProgressSink {
  Slot(Rack& owner, BoardUpgradeRecord& board) : rack(owner), record(board) {}
  void step(BoardStep shown_step, int shown_percent) override;

  Rack& rack;
  BoardUpgradeRecord& record;
  ConsoleBuffer buffer;
  std::thread thread;
  int32_t firmware_result = 0;
  SlotState state = SlotState::kWaiting;  // under the mutex
  BoardStep shown = BoardStep::kWaiting;  // under the mutex
  int percent = -1;                       // under the mutex
};

class Rack {
 public:
  Rack(Console& console, const RackRun& run, std::span<BoardUpgradeRecord> records)
      : console_(console),
        run_(run),
        live_(console.error_is_terminal() && !console.document_mode()) {
    for (BoardUpgradeRecord& r : records) slots_.push_back(std::make_unique<Slot>(*this, r));
  }
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  int32_t run();

  std::mutex mutex;
  uint64_t changes = 0;  // under the mutex: counts what the live lines show
  std::condition_variable finished;

 private:
  void board_thread(Slot& slot);
  void report(Slot& slot);
  void draw(const std::vector<std::string>& lines);
  void erase();

  Console& console_;
  const RackRun& run_;
  std::vector<std::unique_ptr<Slot>> slots_;
  const bool live_;
  size_t drawn_ = 0;  // live lines on the screen
};

void Slot::step(BoardStep shown_step, int shown_percent) {
  const std::lock_guard<std::mutex> hold(rack.mutex);
  shown = shown_step;
  percent = shown_percent;
  ++rack.changes;
}

void Rack::board_thread(Slot& slot) {
  // The board's texts are kept, to be printed whole when it is done.
  Console console(console_, slot.buffer);
  std::unique_ptr<DriverPort> port =
      run_.make_port ? run_.make_port(console) : port_from_setting(console);
  if (port == nullptr) {
    // As a channel that could not be opened: the board fails and no further board starts.
    slot.record.firmware = StepOutcome::kFailed;
    slot.record.result = BoardResult::kFailed;
    slot.firmware_result = 1;
    slot.step(BoardStep::kFailed, -1);
  } else {
    // The board's own context, as every board of the sequential run has.
    Board board(port.get(), console);
    board.extended = run_.extended;
    slot.firmware_result =
        upgrade_board(board, run_.images, true, slot.record, &slot, run_.skip_current);
  }
  {
    const std::lock_guard<std::mutex> hold(mutex);
    slot.state = SlotState::kFinished;
  }
  finished.notify_one();
}

// A board's texts, whole, with the live lines out of their way.
void Rack::report(Slot& slot) {
  erase();
  console_.write(slot.buffer.out.data(), slot.buffer.out.size());
  console_.write_error(slot.buffer.err);
  slot.record.messages = std::move(slot.buffer.messages);
}

void Rack::draw(const std::vector<std::string>& lines) {
  std::string text;
  // Back to the first line drawn; each line is cleared before it is written again.
  if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "A";
  for (const std::string& line : lines) text += "\x1b[2K" + line + "\n";
  console_.eprint("%s", text.c_str());
  drawn_ = lines.size();
}

void Rack::erase() {
  if (drawn_ == 0) return;
  console_.eprint("\x1b[%zuA\x1b[J", drawn_);
  drawn_ = 0;
}

int32_t Rack::run() {
  int32_t first_failure = 0;
  size_t next = 0;
  size_t running = 0;
  bool stop = false;
  bool redraw = true;
  uint64_t drawn_changes = 0;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    while (!stop && next < slots_.size() && running < std::max<uint32_t>(run_.at_once, 1)) {
      Slot& slot = *slots_[next++];
      slot.state = SlotState::kRunning;
      slot.thread = std::thread([this, &slot] { board_thread(slot); });
      ++running;
    }
    if (running == 0) break;
    if (live_ && (redraw || changes != drawn_changes)) {
      std::vector<std::string> lines;
      for (const auto& s : slots_) lines.push_back(progress_line(s->record, s->shown, s->percent));
      drawn_changes = changes;
      redraw = false;
      lock.unlock();
      draw(lines);
      lock.lock();
    }
    const auto any_finished = [this] {
      for (const auto& s : slots_) {
        if (s->state == SlotState::kFinished) return true;
      }
      return false;
    };
    if (live_) {
      finished.wait_for(lock, kRedrawInterval, any_finished);
    } else {
      finished.wait(lock, any_finished);
    }
    for (const auto& s : slots_) {
      if (s->state != SlotState::kFinished) continue;
      s->state = SlotState::kReported;
      --running;
      if (s->firmware_result != 0 && !stop) {
        stop = true;
        first_failure = s->firmware_result;
        for (const auto& w : slots_) {
          if (w->state == SlotState::kWaiting) w->shown = BoardStep::kNotStarted;
        }
      }
      lock.unlock();
      s->thread.join();
      report(*s);
      lock.lock();
      redraw = true;
    }
  }
  lock.unlock();
  erase();
  return first_failure;
}

}  // namespace

std::string progress_line(const BoardUpgradeRecord& record, BoardStep step, int percent) {
  std::string sn = shown_on_terminal(record.serial_number).substr(0, dflash::kSnWidth);
  // The line is redrawn in place: it keeps no line break or tab either.
  std::replace_if(
      sn.begin(), sn.end(), [](char c) { return c == '\0' || c == '\t' || c == '\n'; }, '?');
  char line[96];
  std::snprintf(line, sizeof line, "board %02u  %-*s  %-*s", static_cast<unsigned>(record.index),
                static_cast<int>(dflash::kSnWidth), sn.c_str(), kStepWidth, step_text(step));
  std::string text = line;
  if (percent >= 0) {
    std::snprintf(line, sizeof line, " %3d%%", percent);
    text += line;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int32_t run_rack_upgrade(Console& console, const RackRun& run,
                         std::span<BoardUpgradeRecord> records) {
  Rack rack(console, run, records);
  return rack.run();
}

std::vector<ConsoleBuffer> run_side_by_side(
    Console& console, size_t count, uint32_t at_once, uint32_t extended,
    const BoardPortMaker& make_port,
    const std::function<void(size_t i, Board* board, Console& console)>& job) {
  std::vector<ConsoleBuffer> texts(count);
  std::atomic<size_t> next{0};
  // Each thread makes its port when it takes its first job, so that a port that cannot be made
  // is said among that job's texts.
  const auto work = [&] {
    std::optional<Console> collecting;  // made at the first job, kept for the port's life
    std::unique_ptr<DriverPort> port;
    std::unique_ptr<Board> board;
    for (size_t i = next++; i < count; i = next++) {
      if (!collecting) {
        collecting.emplace(console, texts[i]);
        port = make_port ? make_port(*collecting) : port_from_setting(*collecting);
        if (port != nullptr) {
          board = std::make_unique<Board>(port.get(), *collecting);
          board->extended = extended;
        }
      } else {
        collecting->collect_into(texts[i]);
      }
      job(i, board.get(), *collecting);
    }
  };
  std::vector<std::thread> threads;
  const size_t workers = std::min<size_t>(count, std::max<uint32_t>(at_once, 1));
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return texts;
}

}  // namespace kvx
