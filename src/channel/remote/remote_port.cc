#include "channel/remote/remote_port.h"

#include <algorithm>
#include <array>

#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/current_dir.h"

namespace kvx {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kOpVersion = 'V';
constexpr uint8_t kOpCount = 'N';
constexpr uint8_t kOpTransaction = 'T';
constexpr char kLockPrefix[] = "remote-";
// Lock files are named for peers, which come and go (a served test board on a fresh port each
// time); one that nobody held for this long is removed.
constexpr int64_t kStaleLockSeconds = 600;
// Looking through the whole folder on every run costs each command about a millisecond once it
// holds a few hundred files; one sweep per interval keeps it from growing all the same.
constexpr int64_t kSweepEverySeconds = kStaleLockSeconds;

// FNV-1a: a short file name for any address. Two addresses sharing a name only share a lock.
uint64_t name_hash(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The peer's address as every process names it: a socket path made absolute.
std::string peer_key(const RemotePortOptions& o) {
  if (o.unix_path.empty()) return "tcp:" + host_port_text(o.host, std::to_string(o.port));
  std::string dir;
  if (platform_is_absolute_path(o.unix_path.c_str()) || !platform_current_dir(&dir)) {
    return "unix:" + o.unix_path;
  }
  return "unix:" + dir + "/" + o.unix_path;
}

// The peer reached over `socket`, however its address was spelled: the socket file itself, or
// the TCP peer's numeric address and port. The spelling only when neither can be told.
std::string reached_peer(const RemotePortOptions& o, const StreamSocket& socket) {
  std::string identity;
  std::string error;
  if (o.unix_path.empty()) {
    if (socket.peer_address(&identity)) return "tcp:" + identity;
  } else if (socket_file_identity(o.unix_path, &identity, &error)) {
    return "unix-file:" + identity;
  }
  return peer_key(o);
}

std::string lock_name(const std::string& peer, uint8_t enclosure) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t h = name_hash(peer);
  std::string hex(16, '0');
  for (size_t i = 16; i-- > 0; h >>= 4) hex[i] = kHex[h & 0xF];
  return kLockPrefix + hex + "-" + std::to_string(enclosure) + ".lock";
}

}  // namespace

void RemotePort::report_once(const std::string& line) {
  if (reported_) return;
  reported_ = true;
  console_->eprint("%s\n", line.c_str());
}

void RemotePort::report_stall() {
  // Waiting again for each later call would only multiply the hang.
  stalled_ = true;
  const bool seconds = options_.timeout_ms % 1000 == 0;
  console_->eprint("remote peer %s did not answer within %u %s\n", peer_key(options_).c_str(),
                  static_cast<unsigned>(seconds ? options_.timeout_ms / 1000 : options_.timeout_ms),
                  seconds ? "s" : "ms");
}

bool RemotePort::ensure_connected() {
  if (stalled_) return false;
  if (socket_.connected()) {
    // Between requests nothing may arrive: a readable connection is one the peer closed while we
    // were idle (a server drops idle clients). A new one is made before a request is lost on it.
    PollEntry entry{socket_.fd(), true, false};
    if (!wait_ready(std::span(&entry, 1), 0) || !entry.readable) return true;
    socket_.close();
  }
  std::string error;
  bool timed_out = false;
  const int timeout = static_cast<int>(options_.timeout_ms);
  const bool connected =
      options_.unix_path.empty()
          ? connect_tcp(options_.host, options_.port, &socket_, &error, timeout, &timed_out)
          : connect_unix(options_.unix_path, &socket_, &error, timeout, &timed_out);
  if (!connected) {
    // The channel prints its own fixed line for an unreachable driver; this one tells why.
    if (timed_out) {
      report_stall();
    } else {
      report_once("cannot reach the remote peer: " + error);
    }
    return false;
  }
  reported_ = false;
  peer_identity_ = reached_peer(options_, socket_);
  return true;
}

bool RemotePort::call(uint8_t op, uint32_t arg, PassThroughIn* request, int32_t* result,
                      uint32_t* value, PassThroughOut* response) {
  if (!ensure_connected()) return false;
  std::array<uint8_t, kHeaderSize + kPassThroughSize> out{};
  out[0] = op;
  (void)store_le32(out, 4, arg);
  size_t size = kHeaderSize;
  if (request != nullptr) {
    std::copy(request->begin(), request->end(), out.begin() + kHeaderSize);
    size += kPassThroughSize;
  }
  std::array<uint8_t, kHeaderSize> head{};
  SocketRead read = SocketRead::kFailed;
  if (socket_.write_all(std::span<const uint8_t>(out.data(), size))) {
    read = socket_.read_exact(head);
    if (read == SocketRead::kOk && response != nullptr) read = socket_.read_exact(*response);
  } else if (socket_.write_timed_out()) {
    read = SocketRead::kTimedOut;  // a peer that stopped reading
  }
  if (read != SocketRead::kOk) {
    socket_.close();
    if (read == SocketRead::kTimedOut) {
      report_stall();
    } else {
      report_once("remote peer " + peer_key(options_) + " closed the connection");
    }
    return false;
  }
  *result = static_cast<int32_t>(load_le32(head, 0));
  *value = load_le32(head, 4);
  return true;
}

uint32_t RemotePort::do_version() {
  int32_t result = 0;
  uint32_t value = 0;
  if (!call(kOpVersion, 0, nullptr, &result, &value, nullptr) || result != 0) return 0;
  return value;
}

int RemotePort::do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                   uint32_t* returned) {
  std::fill(response.begin(), response.end(), 0);
  *returned = 0;
  int32_t result = 0;
  uint32_t value = 0;
  if (!call(kOpTransaction, 0, &request, &result, &value, &response)) {
    std::fill(response.begin(), response.end(), 0);
    return -1;
  }
  *returned = value;
  return result == 0 ? 0 : -1;
}

uint32_t RemotePort::do_enclosure_count(uint32_t controller) {
  int32_t result = 0;
  uint32_t value = 0;
  if (!call(kOpCount, controller, nullptr, &result, &value, nullptr) || result != 0) {
    return kEnclosureCountFailed;
  }
  return value;
}

void RemotePort::do_sleep_ms(uint32_t ms) {
  pause_under(options_.timing, ms);
}

ExchangeLock RemotePort::do_lock_exchange(uint8_t enclosure, uint32_t timeout_ms,
                                          std::string* error) {
  if (!options_.timing.exchange_lock) return ExchangeLock::kHeld;
  // The lock is named for the peer the connection reached. Without a peer there is nothing to
  // hold: the exchange fails on its own, and the reason has been told.
  if (!ensure_connected()) return ExchangeLock::kHeld;
  BoardLock& board = exchange_locks_[enclosure];
  const std::string name = lock_name(peer_identity_, enclosure);
  if (!board.lock.is_open() || board.name != name) {
    std::string dir;
    if (!user_lock_directory(&dir, error)) return ExchangeLock::kFailed;
    if (!swept_) {
      if (lock_sweep_due(dir, kSweepEverySeconds)) {
        remove_stale_lock_files(dir, kLockPrefix, kStaleLockSeconds);
      }
      swept_ = true;
    }
    if (!board.lock.open(dir + "/" + name, 0600, error)) return ExchangeLock::kFailed;
    board.name = name;
  }
  return board.lock.lock_within(timeout_ms, error);
}

void RemotePort::do_unlock_exchange(uint8_t enclosure) {
  auto it = exchange_locks_.find(enclosure);
  if (it != exchange_locks_.end()) it->second.lock.unlock();
}

}  // namespace kvx
