/*
 * A port that replays a queue of scripted transactions. Each I2C request is compared byte by byte
 * with the next expected one, and that entry's response, returned count and result are handed
 * back. Enclosure counts and sleeps are answered from fields and logged as space-separated events
 * (T, N<controller>, S<ms>). A script not fully used by verify_done or destruction is reported as
 * a test failure; the free helpers build requests and answers in the layouts the port compares
 * against.
 */
#include "support/scripted_port.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/bytes.h"

namespace kvx::testing {

ScriptedPort::~ScriptedPort() {
  verify_done();
}

// Clears the script after reporting, so the destructor's later call reports nothing twice; at most
// 12 bytes of the next request are shown.
void ScriptedPort::verify_done() {
  if (!script_.empty()) {
    ADD_FAILURE() << script_.size() << " scripted transaction(s) left over after " << done_
                  << " done; next expected request: "
                  << hex(std::span<const uint8_t>(script_.front().request)
                             .first(std::min<size_t>(script_.front().request.size(), 12)),
                         " ");
    script_.clear();
  }
}

ScriptedPort& ScriptedPort::expect(Transaction t) {
  script_.push_back(std::move(t));
  return *this;
}

// Queues the write, answered with nothing, and then the matching read, answered with `answer`. For
// an extended write (byte 2 is 5, byte 6 is 0x4C or 0x4D), bytes 0-6 are copied and byte 6 becomes
// 0x4D. A legacy write copies bytes 0-2 and sets byte 2. Returned -1 means the answer's size is
// reported.
ScriptedPort& ScriptedPort::expect_exchange(std::vector<uint8_t> write_request,
                                            std::vector<uint8_t> answer) {
  // The read request mirrors the write's layout: its header up to the data, direction flipped.
  std::vector<uint8_t> read_request(kPassThroughSize, 0);
  const bool extended = write_request.size() > 6 && write_request[2] == 5 &&
                        (write_request[6] == 0x4C || write_request[6] == 0x4D);
  const size_t header = extended ? 7 : 3;
  std::copy_n(write_request.begin(), std::min(header, write_request.size()), read_request.begin());
  read_request[header - 1] = 0x4D;
  expect({std::move(write_request), {}, 0, -1});
  expect({std::move(read_request), std::move(answer), 0, -1});
  return *this;
}

int ScriptedPort::do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                                     uint32_t* returned) {
  note("T");
  *returned = 0;
  if (script_.empty()) {
    ADD_FAILURE() << "unexpected transaction #" << done_ + 1 << ": " << hex(request.first(12), " ");
    return -1;
  }
  Transaction t = std::move(script_.front());
  script_.pop_front();
  ++done_;
  // Only the shorter length is compared, so a script may give just a prefix; the first differing
  // byte is reported and comparison stops.
  const size_t n = std::min(t.request.size(), request.size());
  for (size_t i = 0; i < n; ++i) {
    if (request[i] != t.request[i]) {
      ADD_FAILURE() << "transaction #" << done_ << ": request byte " << i << " is 0x" << std::hex
                    << int{request[i]} << ", expected 0x" << int{t.request[i]} << std::dec
                    << "\n  got:      " << hex(request.first(std::min<size_t>(n, 80)), " ")
                    << "\n  expected: "
                    << hex(std::span<const uint8_t>(t.request).first(std::min<size_t>(n, 80)), " ");
      break;
    }
  }
  // The response is zeroed first, so bytes past the scripted answer are zero; a negative returned
  // count reports the answer's full size.
  std::fill(response.begin(), response.end(), 0);
  std::copy_n(t.response.begin(), std::min(t.response.size(), response.size()), response.begin());
  *returned = t.returned >= 0 ? static_cast<uint32_t>(t.returned)
                              : static_cast<uint32_t>(t.response.size());
  return t.result;
}

uint32_t ScriptedPort::do_enclosure_count(uint32_t controller) {
  note("N", controller);
  return enclosure_count_;
}

void ScriptedPort::do_sleep_ms(uint32_t ms) {
  sleeps_.push_back(ms);
  note("S", ms);
}

// note("T") then note("S", 10) leaves "T S10".
void ScriptedPort::note(const char* event, std::optional<uint32_t> value) {
  // Appended piece by piece: g++ 12 at -O3 takes `"N" + std::to_string(n)` for an overlapping copy.
  if (!log_.empty()) log_ += ' ';
  log_ += event;
  if (value) log_ += std::to_string(*value);
}

// Layout: byte 2 is 5, byte 4 the enclosure, byte 5 the length, byte 6 the direction, and the
// frame from byte 7, which must fit in kPassThroughSize minus 7.
std::vector<uint8_t> extended_request(uint8_t enclosure, uint8_t direction,
                                      std::span<const uint8_t> frame, uint8_t length) {
  std::vector<uint8_t> b(kPassThroughSize, 0);
  b[2] = 5;
  b[4] = enclosure;
  b[5] = length;
  b[6] = direction;
  std::copy(frame.begin(), frame.end(), b.begin() + 7);
  return b;
}

// Layout: byte 1 the length, byte 2 the direction, and the frame from byte 3.
std::vector<uint8_t> legacy_request(uint8_t direction, std::span<const uint8_t> frame,
                                    uint8_t length) {
  std::vector<uint8_t> b(kPassThroughSize, 0);
  b[1] = length;
  b[2] = direction;
  std::copy(frame.begin(), frame.end(), b.begin() + 3);
  return b;
}

// A 64-byte answer: echo big-endian in bytes 0-1, status big-endian in bytes 4-7 (0x01020304 gives
// 01 02 03 04), and at most 56 payload bytes from byte 8.
std::vector<uint8_t> mcu_answer(uint16_t echo, uint32_t status, std::span<const uint8_t> payload) {
  std::vector<uint8_t> f(64, 0);
  f[0] = static_cast<uint8_t>(echo >> 8);
  f[1] = static_cast<uint8_t>(echo);
  f[4] = static_cast<uint8_t>(status >> 24);
  f[5] = static_cast<uint8_t>(status >> 16);
  f[6] = static_cast<uint8_t>(status >> 8);
  f[7] = static_cast<uint8_t>(status);
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 56), f.begin() + 8);
  return f;
}

// param goes little-endian into bytes 2-3, so 0x1234 gives 34 12; at most 60 payload bytes follow
// from byte 4.
std::vector<uint8_t> request_frame(uint8_t group, uint8_t code, std::span<const uint8_t> payload,
                                   uint16_t param) {
  std::vector<uint8_t> f(64, 0);
  f[0] = group;
  f[1] = code;
  f[2] = static_cast<uint8_t>(param);
  f[3] = static_cast<uint8_t>(param >> 8);
  std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 60), f.begin() + 4);
  return f;
}

// The sum is cut to 16 bits: 300 bytes of 0xFF total 76500, which gives 10964.
uint16_t byte_sum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// Wraps the frame in a legacy write request with direction 0x4C and expects the matching read to
// receive `answer`.
void expect_legacy_exchange(ScriptedPort& port, std::span<const uint8_t> frame,
                            std::vector<uint8_t> answer) {
  port.expect_exchange(legacy_request(0x4C, frame), std::move(answer));
}

}  // namespace kvx::testing
