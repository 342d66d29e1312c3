/*
 * Gives StreamSocket timed whole-buffer reads and writes and formats host:port text. Each call
 * creates one Deadline that covers its full length, and every round waits for readiness with the
 * time left, then makes one non-blocking transfer, so the timeout bounds the whole call rather
 * than each piece.
 */
#include "platform/socket.h"

#include "platform/clock.h"

namespace kvx {

namespace {

// A deadline over a whole blocking call.
class Deadline {
 public:
  explicit Deadline(int timeout_ms) : timeout_ms_(timeout_ms), start_(platform_tick_ms()) {}
  // Milliseconds left, kNoTimeout without a deadline, 0 once it passed.
  int left() const {
    if (timeout_ms_ < 0) return kNoTimeout;
    // Unsigned subtraction survives the 32-bit tick wrapping around: a start of 0xFFFFFFF0 and a
    // now of 0x10 give spent = 32.
    const uint32_t spent = platform_tick_ms() - start_;
    return spent >= static_cast<uint32_t>(timeout_ms_) ? 0 : timeout_ms_ - static_cast<int>(spent);
  }

 private:
  int timeout_ms_;
  uint32_t start_;
};

enum class Wait { kReady, kTimedOut, kFailed };

Wait wait_for(SocketHandle fd, bool write, const Deadline& deadline) {
  for (;;) {
    PollEntry entry{fd, !write, write};
    if (!wait_ready(std::span(&entry, 1), deadline.left())) return Wait::kFailed;
    // When neither flag is set, the wait loops with the time left until the deadline is reached.
    if (entry.readable || entry.writable) return Wait::kReady;
    // Nothing marked: the time ran out, or an interruption came first.
    if (deadline.left() == 0) return Wait::kTimedOut;
  }
}

}  // namespace

std::string host_port_text(std::string_view host, std::string_view port) {
  // Any colon marks an IPv6 host, which gets brackets: ("::1", "80") gives "[::1]:80".
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (v6) text += '[';
  text.append(host);
  if (v6) text += ']';
  text.append(":").append(port);
  return text;
}

std::string peer_text(std::string_view numeric_host, std::string_view port) {
  constexpr std::string_view kMappedPrefix = "::ffff:";
  if (numeric_host.substr(0, kMappedPrefix.size()) == kMappedPrefix &&
      numeric_host.find('.') != std::string_view::npos) {
    numeric_host.remove_prefix(kMappedPrefix.size());
  }
  return host_port_text(numeric_host, port);
}

// The blocking calls wait for the socket, then move what it takes without blocking, so that no
// single system call can outlast the deadline.
SocketRead StreamSocket::read_exact(std::span<uint8_t> bytes) {
  if (!fd_.valid()) return SocketRead::kFailed;
  const Deadline deadline(timeout_ms_);
  size_t done = 0;
  while (done < bytes.size()) {
    switch (wait_for(fd_.get(), false, deadline)) {
      case Wait::kReady:
        break;
      case Wait::kTimedOut:
        return SocketRead::kTimedOut;
      case Wait::kFailed:
        return SocketRead::kFailed;
    }
    size_t n = 0;
    switch (read_now(bytes.subspan(done), &n)) {
      case SocketIo::kDone:
        done += n;
        break;
      // Readiness without data loops back to waiting again, still under the same deadline.
      case SocketIo::kWouldBlock:
        break;
      case SocketIo::kClosed:
        // A close before any byte arrives is kClosed; a close partway through the buffer is
        // kTruncated.
        return done == 0 ? SocketRead::kClosed : SocketRead::kTruncated;
      case SocketIo::kFailed:
        return SocketRead::kFailed;
    }
  }
  return SocketRead::kOk;
}

bool StreamSocket::write_all(std::span<const uint8_t> bytes) {
  // Reset on every call, so it describes only the latest write; only a deadline that ran out sets
  // it true.
  write_timed_out_ = false;
  if (!fd_.valid()) return false;
  const Deadline deadline(timeout_ms_);
  size_t done = 0;
  while (done < bytes.size()) {
    const Wait wait = wait_for(fd_.get(), true, deadline);
    if (wait != Wait::kReady) {
      write_timed_out_ = wait == Wait::kTimedOut;
      return false;
    }
    size_t n = 0;
    switch (write_now(bytes.subspan(done), &n)) {
      case SocketIo::kDone:
        done += n;
        break;
      case SocketIo::kWouldBlock:
        break;
      case SocketIo::kClosed:
      case SocketIo::kFailed:
        return false;
    }
  }
  return true;
}

}  // namespace kvx
