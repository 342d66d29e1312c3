#include "sim/sim_server.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"

namespace kvx::sim {

namespace {

constexpr size_t kMaxRequest = wire::kHeaderSize + kPassThroughSize;
constexpr size_t kMaxResponse = wire::kResponseHeaderSize + kPassThroughSize;

struct Connection {
  StreamSocket socket;
  VirtualDriver driver;
  std::array<uint8_t, kMaxRequest> request{};
  size_t have = 0;
  std::vector<uint8_t> out;  // answered, not yet sent
  size_t sent = 0;
  uint32_t last_active;
  uint32_t request_since = 0;   // when the first byte of the request under way came
  std::optional<uint8_t> held;  // the board whose exchange this connection holds
  uint32_t held_since = 0;      // its last write to that board
  bool waiting = false;         // its whole request waits for a board someone else holds
  uint32_t tried_at = 0;

  Connection(StreamSocket s, const DriverOptions& options, uint32_t now)
      : socket(std::move(s)), driver(options), last_active(now) {}
  size_t backlog() const { return out.size() - sent; }
};

bool known_op(uint8_t op) {
  return op == wire::kOpVersion || op == wire::kOpCount || op == wire::kOpTransaction;
}

size_t request_size(const Connection& c) {
  if (c.have < wire::kHeaderSize) return wire::kHeaderSize;
  return c.request[0] == wire::kOpTransaction ? kMaxRequest : wire::kHeaderSize;
}

bool whole_request(const Connection& c) {
  return c.have >= wire::kHeaderSize && c.have == request_size(c);
}

// `refused`: the transaction fails without reaching the board.
void respond(Connection& c, bool refused = false) {
  std::array<uint8_t, kMaxResponse> out{};
  const uint8_t op = c.request[0];
  const uint32_t arg = load_le32(c.request, 4);
  int32_t result = 0;
  uint32_t value = 0;
  size_t size = wire::kResponseHeaderSize;
  if (op == wire::kOpVersion) {
    value = c.driver.version();
  } else if (op == wire::kOpCount) {
    value = c.driver.enclosure_count(arg);
  } else {
    PassThroughIn request(c.request.data() + wire::kHeaderSize, kPassThroughSize);
    PassThroughOut response(out.data() + wire::kResponseHeaderSize, kPassThroughSize);
    result = refused ? -1 : c.driver.transaction(request, response, &value);
    size += kPassThroughSize;
  }
  (void)store_le32(out, 0, static_cast<uint32_t>(result));
  (void)store_le32(out, 4, value);
  c.out.insert(c.out.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
  c.have = 0;
}

// Takes what has arrived, up to the end of the current request. False closes the connection.
bool take_input(Connection& c, uint32_t now) {
  while (!whole_request(c)) {
    size_t n = 0;
    const size_t need = request_size(c);
    switch (c.socket.read_now(std::span<uint8_t>(c.request.data() + c.have, need - c.have), &n)) {
      case SocketIo::kDone:
        break;
      case SocketIo::kWouldBlock:
        return true;
      case SocketIo::kClosed:  // perhaps part way through a request
      case SocketIo::kFailed:
        return false;
    }
    if (c.have == 0 && n > 0) c.request_since = now;
    c.have += n;
    if (n > 0) c.last_active = now;
    if (c.have == wire::kHeaderSize &&
        (!known_op(c.request[0]) || c.request[1] != 0 || c.request[2] != 0 || c.request[3] != 0)) {
      return false;
    }
  }
  return true;
}

// Sends what the socket takes now. False closes the connection.
bool flush_output(Connection& c) {
  while (c.backlog() > 0) {
    size_t n = 0;
    switch (c.socket.write_now(std::span<const uint8_t>(c.out).subspan(c.sent), &n)) {
      case SocketIo::kDone:
        c.sent += n;
        break;
      case SocketIo::kWouldBlock:
        return true;
      case SocketIo::kClosed:
      case SocketIo::kFailed:
        return false;
    }
  }
  c.out.clear();
  c.sent = 0;
  return true;
}

enum class Admit { kServe, kWait, kRefuse };

// The board exchange holds of one server's connections.
class Holds {
 public:
  explicit Holds(const ServeLimits& limits) : limits_(limits) {}

  void release(Connection& c) {
    if (!c.held) return;
    c.driver.unlock_exchange(*c.held);
    c.held.reset();
    freed_ = true;
  }
  // A closing connection's hold ends with it.
  void closing(const Connection& c) { freed_ = freed_ || c.held.has_value(); }
  void expire(Connection& c, uint32_t now) {
    if (c.held && now - c.held_since >= limits_.hold_ms) release(c);
  }

  // Whether `c` may run its request now, taking the board lock it needs. A write takes its
  // board's lock and keeps it for the read of its answer; a read, or a write no read follows,
  // needs its board free or held by itself.
  Admit admit(Connection& c, uint32_t now) {
    if (!limits_.exchange_hold || c.request[0] != wire::kOpTransaction) return Admit::kServe;
    const RequestRoute route =
        c.driver.route(PassThroughIn(c.request.data() + wire::kHeaderSize, kPassThroughSize));
    if (route.direction == Direction::kNone) return Admit::kServe;
    // A channel works with one board at a time: turning to another ends the exchange.
    if (c.held && *c.held != route.board) release(c);
    if (!c.held) {
      std::string error;
      switch (c.driver.lock_exchange(route.board, 0, &error)) {
        case LockWait::kHeld:
          c.held = route.board;
          break;
        case LockWait::kBusy:
          return Admit::kWait;
        case LockWait::kFailed:
          c.driver.report(error);
          return Admit::kRefuse;
      }
    }
    if (route.direction == Direction::kWrite) c.held_since = now;
    return Admit::kServe;
  }
  // After the request ran: the read of the board's answer ends the exchange, and so does a
  // write no read follows. (Kept on, that hold would outlast the tool's own lock, and the tool's
  // next exchange would wait for its lock behind a tool that waits here for this board.)
  void served(Connection& c) {
    if (!c.held || c.request[0] != wire::kOpTransaction) return;
    const RequestRoute route =
        c.driver.route(PassThroughIn(c.request.data() + wire::kHeaderSize, kPassThroughSize));
    if (route.direction == Direction::kRead ||
        (route.direction == Direction::kWrite && !route.answer_read)) {
      release(c);
    }
  }

  // Whether a hold ended since the last call: waiting requests then try again at once.
  bool take_freed() { return std::exchange(freed_, false); }

 private:
  const ServeLimits& limits_;
  bool freed_ = false;
};

// Folds "`bound` ms after `since`" into the loop's wait.
void wake_by(int& timeout, uint32_t now, uint32_t since, uint32_t bound) {
  const uint32_t spent = now - since;
  const int left = spent >= bound ? 0 : static_cast<int>(bound - spent);
  timeout = timeout == kNoTimeout ? left : std::min(timeout, left);
}

}  // namespace

bool SimServer::listen_unix(const std::string& path, std::string* error) {
  return listener_.listen_unix(path, error);
}

bool SimServer::listen_tcp(uint16_t port, std::string* error) {
  return listener_.listen_tcp_loopback(port, error);
}

bool SimServer::run(Wakeup& stop, std::string* error) {
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<PollEntry> entries;
  Holds holds(limits_);
  bool backing_off = false;
  uint32_t backoff_start = 0;
  bool retry_all = false;
  // A request gets its turn without waiting for more input, unless it waits for a board.
  const auto ready = [&](const Connection& c, uint32_t now) {
    return whole_request(c) && c.backlog() <= limits_.max_backlog &&
           (!c.waiting || retry_all || now - c.tried_at >= limits_.lock_retry_ms);
  };
  const auto idle = [&](const Connection& c) {
    return !whole_request(c) && c.backlog() == 0 && !c.held;
  };
  const auto arriving = [](const Connection& c) { return c.have > 0 && !whole_request(c); };
  for (;;) {
    uint32_t now = platform_tick_ms();
    for (const auto& c : connections) holds.expire(*c, now);
    retry_all = retry_all || holds.take_freed();
    if (backing_off && now - backoff_start >= limits_.accept_backoff_ms) backing_off = false;
    int timeout = kNoTimeout;
    for (const auto& c : connections) {
      if (ready(*c, now)) timeout = 0;
      if (c->waiting) wake_by(timeout, now, c->tried_at, limits_.lock_retry_ms);
      if (c->held) wake_by(timeout, now, c->held_since, limits_.hold_ms);
      if (idle(*c)) wake_by(timeout, now, c->last_active, limits_.idle_ms);
      if (arriving(*c)) wake_by(timeout, now, c->request_since, limits_.request_ms);
    }
    if (backing_off) wake_by(timeout, now, backoff_start, limits_.accept_backoff_ms);
    entries.assign(2, PollEntry{});
    entries[0] = {stop.fd(), true, false};
    entries[1] = {backing_off ? kNoSocket : listener_.fd(), true, false};
    for (const auto& c : connections) {
      entries.push_back({c->socket.fd(), !whole_request(*c), c->backlog() > 0});
    }
    if (!wait_ready(entries, timeout)) {
      *error = "waiting for clients failed";
      return false;
    }
    if (entries[0].readable) return true;
    now = platform_tick_ms();
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = *connections[i];
      const PollEntry& e = entries[2 + i];
      bool keep = (!e.writable || flush_output(c)) && (!e.readable || take_input(c, now));
      // One transaction per connection and turn, while its answers are being read.
      if (keep && ready(c, now)) {
        const Admit admit = holds.admit(c, now);
        c.waiting = admit == Admit::kWait;
        c.tried_at = now;
        if (!c.waiting) {
          respond(c, admit == Admit::kRefuse);
          holds.served(c);
          c.last_active = now;
          keep = flush_output(c) && c.backlog() <= limits_.max_backlog;
        }
      }
      if (keep && idle(c) && now - c.last_active >= limits_.idle_ms) keep = false;
      // A client that trickles its bytes is never idle: it may keep its place only as long as
      // one request takes to arrive.
      if (keep && arriving(c) && now - c.request_since >= limits_.request_ms) keep = false;
      if (!keep) {
        holds.closing(c);
        connections[i].reset();
      }
    }
    retry_all = false;
    std::erase(connections, nullptr);
    if (entries[1].readable) {
      StreamSocket socket;
      switch (listener_.accept(&socket, error)) {
        case Accept::kOk:
          // Past the cap a client is closed at once: it reads the end of the stream.
          if (connections.size() < limits_.max_connections) {
            socket.set_send_buffer(limits_.send_buffer);
            connections.push_back(std::make_unique<Connection>(std::move(socket), options_, now));
          }
          break;
        case Accept::kNone:
          break;
        case Accept::kExhausted:
        case Accept::kFailed:
          // Trying again at once would spin: the error stays until a descriptor is freed.
          backing_off = true;
          backoff_start = platform_tick_ms();
          break;
      }
    }
  }
}

}  // namespace kvx::sim
