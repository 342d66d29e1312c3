#include "sim/sim_server.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/bytes.h"

namespace kvx::sim {

namespace {

constexpr size_t kMaxRequest = wire::kHeaderSize + kPassThroughSize;

struct Connection {
  StreamSocket socket;
  VirtualDriver driver;
  std::array<uint8_t, kMaxRequest> request{};
  size_t have = 0;

  Connection(StreamSocket s, const DriverOptions& options)
      : socket(std::move(s)), driver(options) {}
};

bool known_op(uint8_t op) {
  return op == wire::kOpVersion || op == wire::kOpCount || op == wire::kOpTransaction;
}

size_t request_size(const Connection& c) {
  if (c.have < wire::kHeaderSize) return wire::kHeaderSize;
  return c.request[0] == wire::kOpTransaction ? kMaxRequest : wire::kHeaderSize;
}

bool respond(Connection& c) {
  std::array<uint8_t, wire::kResponseHeaderSize + kPassThroughSize> out{};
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
  return c.socket.write_all(std::span<const uint8_t>(out.data(), size));
}

// Reads what has arrived; serves the request once it is whole. False closes the connection.
bool service(Connection& c) {
  const size_t need = request_size(c);
  long n = c.socket.read_some(std::span<uint8_t>(c.request.data() + c.have, need - c.have));
  if (n <= 0) return false;  // closed (perhaps part way through a request) or broken
  c.have += static_cast<size_t>(n);
  if (c.have == wire::kHeaderSize &&
      (!known_op(c.request[0]) || c.request[1] != 0 || c.request[2] != 0 || c.request[3] != 0)) {
    return false;
  }
  if (c.have < request_size(c)) return true;
  c.have = 0;
  return respond(c);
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
  std::vector<int> fds;
  for (;;) {
    fds.assign({stop.fd(), listener_.fd()});
    for (const auto& c : connections) fds.push_back(c->socket.fd());
    std::unique_ptr<bool[]> ready(new bool[fds.size()]);
    if (!wait_readable(fds, std::span<bool>(ready.get(), fds.size()))) {
      *error = "waiting for clients failed";
      return false;
    }
    if (ready[0]) return true;
    for (size_t i = 0; i < connections.size(); ++i) {
      if (ready[2 + i] && !service(*connections[i])) connections[i].reset();
    }
    std::erase(connections, nullptr);
    if (ready[1]) {
      StreamSocket socket;
      if (listener_.accept(&socket, error)) {
        connections.push_back(std::make_unique<Connection>(std::move(socket), options_));
      }
    }
  }
}

}  // namespace kvx::sim
