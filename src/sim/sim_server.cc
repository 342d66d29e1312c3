#include "sim/sim_server.h"

#include <algorithm>
#include <array>
#include <memory>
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

  Connection(StreamSocket s, const DriverOptions& options)
      : socket(std::move(s)), driver(options) {}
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

void respond(Connection& c) {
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
    result = c.driver.transaction(request, response, &value);
    size += kPassThroughSize;
  }
  (void)store_le32(out, 0, static_cast<uint32_t>(result));
  (void)store_le32(out, 4, value);
  c.out.insert(c.out.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
  c.have = 0;
}

// Takes what has arrived, up to the end of the current request. False closes the connection.
bool take_input(Connection& c) {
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
    c.have += n;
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
  bool backing_off = false;
  uint32_t backoff_start = 0;
  for (;;) {
    // A connection with a whole request waiting gets its turn without waiting for more input.
    bool turn_waiting = false;
    for (const auto& c : connections) turn_waiting = turn_waiting || whole_request(*c);
    if (backing_off && platform_tick_ms() - backoff_start >= limits_.accept_backoff_ms) {
      backing_off = false;
    }
    entries.assign(2, PollEntry{});
    entries[0] = {stop.fd(), true, false};
    entries[1] = {backing_off ? kNoSocket : listener_.fd(), true, false};
    for (const auto& c : connections) {
      entries.push_back({c->socket.fd(), !whole_request(*c), c->backlog() > 0});
    }
    const int timeout = turn_waiting  ? 0
                        : backing_off ? static_cast<int>(limits_.accept_backoff_ms)
                                      : kNoTimeout;
    if (!wait_ready(entries, timeout)) {
      *error = "waiting for clients failed";
      return false;
    }
    if (entries[0].readable) return true;
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = *connections[i];
      const PollEntry& e = entries[2 + i];
      bool keep = (!e.writable || flush_output(c)) && (!e.readable || take_input(c));
      // One transaction per connection and turn, while its answers are being read.
      if (keep && whole_request(c) && c.backlog() <= limits_.max_backlog) {
        respond(c);
        keep = flush_output(c) && c.backlog() <= limits_.max_backlog;
      }
      if (!keep) connections[i].reset();
    }
    std::erase(connections, nullptr);
    if (entries[1].readable) {
      StreamSocket socket;
      switch (listener_.accept(&socket, error)) {
        case Accept::kOk:
          // Past the cap a client is closed at once: it reads the end of the stream.
          if (connections.size() < limits_.max_connections) {
            socket.set_send_buffer(limits_.send_buffer);
            connections.push_back(std::make_unique<Connection>(std::move(socket), options_));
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
