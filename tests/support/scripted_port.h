#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/driver_port.h"

namespace kvx::testing {

/// A driver port that plays a script of I2C transactions. Each transaction checks the request
/// buffer (its first `request.size()` bytes) and answers with the scripted bytes, result and
/// returned count. An unexpected transaction, a wrong request or a transaction left over when the
/// port goes fails the running test.
class ScriptedPort final : public DriverPort {
 public:
  struct Transaction {
    std::vector<uint8_t> request;   // expected leading bytes of the request buffer
    std::vector<uint8_t> response;  // written from offset 0, zeros after it
    int result = 0;
    int64_t returned = -1;  // -1: the response's size
  };

  ScriptedPort() = default;
  ~ScriptedPort() override;
  ScriptedPort(const ScriptedPort&) = delete;
  ScriptedPort& operator=(const ScriptedPort&) = delete;

  ScriptedPort& expect(Transaction t);
  /// A write of `frame` then a read answered with `answer`, in the current layout helpers' terms.
  ScriptedPort& expect_exchange(std::vector<uint8_t> write_request, std::vector<uint8_t> answer);

  void set_version(uint32_t v) { version_ = v; }
  void set_enclosure_count(uint32_t n) { enclosure_count_ = n; }

  /// Every pause asked for, in milliseconds.
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  /// Order of events: "T" for a transaction, "S<ms>" for a pause, separated by blanks.
  const std::string& log() const { return log_; }
  size_t pending() const { return script_.size(); }
  /// Forgets the pauses and the event log (not the script).
  void clear_log() {
    sleeps_.clear();
    log_.clear();
  }
  /// Fails the test when scripted transactions were not used; clears them.
  void verify_done();

 private:
  uint32_t do_version() override { return version_; }
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override;
  uint32_t do_enclosure_count(uint32_t controller) override;
  void do_sleep_ms(uint32_t ms) override;
  void note(const char* event, std::optional<uint32_t> value = std::nullopt);

  std::deque<Transaction> script_;
  std::vector<uint32_t> sleeps_;
  std::string log_;
  uint32_t version_ = 1;
  uint32_t enclosure_count_ = 1;
  size_t done_ = 0;
};

/// Request buffer of the extended layout: controller 0, type 5, enclosure, length, direction,
/// the frame from offset 7; 255 bytes.
std::vector<uint8_t> extended_request(uint8_t enclosure, uint8_t direction,
                                      std::span<const uint8_t> frame = {}, uint8_t length = 0x40);
/// Request buffer of the legacy layout: controller 0, length, direction, the frame from offset 3.
std::vector<uint8_t> legacy_request(uint8_t direction, std::span<const uint8_t> frame = {},
                                    uint8_t length = 0x40);

/// A 64-byte MCU answer: echo high byte first, big-endian status, payload from offset 8.
std::vector<uint8_t> mcu_answer(uint16_t echo, uint32_t status,
                                std::span<const uint8_t> payload = {});
inline std::vector<uint8_t> mcu_answer(uint16_t echo, uint32_t status,
                                       std::initializer_list<uint8_t> payload) {
  return mcu_answer(echo, status, std::span<const uint8_t>(payload.begin(), payload.size()));
}

/// A 64-byte request frame: group, code, parameter (low byte first), payload from offset 4.
std::vector<uint8_t> request_frame(uint8_t group, uint8_t code,
                                   std::span<const uint8_t> payload = {}, uint16_t param = 0);

/// 16-bit sum of the bytes, wrapping; written independently of the code under test.
uint16_t byte_sum(std::span<const uint8_t> bytes);

/// Scripts one legacy-layout command exchange: the write of `frame`, then a read answered with
/// `answer`.
void expect_legacy_exchange(ScriptedPort& port, std::span<const uint8_t> frame,
                            std::vector<uint8_t> answer);

}  // namespace kvx::testing
