#include "channel/remote/remote_port.h"

#include <algorithm>
#include <array>

#include "platform/bytes.h"
#include "platform/clock.h"

namespace kvx {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kOpVersion = 'V';
constexpr uint8_t kOpCount = 'N';
constexpr uint8_t kOpTransaction = 'T';
constexpr uint32_t kCountFailed = 0xFFFFFFFFu;

}  // namespace

bool RemotePort::ensure_connected() {
  if (socket_.connected()) return true;
  std::string error;
  // The peer being away is the driver being unreachable; the channel reports that itself.
  return options_.unix_path.empty() ? connect_tcp(options_.host, options_.port, &socket_, &error)
                                    : connect_unix(options_.unix_path, &socket_, &error);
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
  bool ok = socket_.write_all(std::span<const uint8_t>(out.data(), size)) &&
            socket_.read_exact(head) == SocketRead::kOk &&
            (response == nullptr || socket_.read_exact(*response) == SocketRead::kOk);
  if (!ok) {
    socket_.close();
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
    return kCountFailed;
  }
  return value;
}

void RemotePort::do_sleep_ms(uint32_t ms) {
  if (!options_.fast) platform_sleep_ms(ms);
}

}  // namespace kvx
