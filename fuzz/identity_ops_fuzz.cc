// The identity commands' response decoders: a port answers every read with the input.
// Byte 0 picks the command, byte 1 holds switches (bit 0: keep the input's echo instead of the
// correct one, bit 1: the driver returns byte 2 as its count, bit 2: verbose), byte 2 is also the
// command's parameter; the rest is the answer from offset 0.

#include <algorithm>
#include <array>
#include <span>

#include "channel/device_channel.h"
#include "channel/passthrough.h"
#include "fuzz_support.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "protocol/identity_ops.h"

namespace {

// Stands in for the driver: it remembers what each write sent and answers every read with the fuzz
// input.
class FuzzPort final : public kvx::DriverPort {
 public:
  FuzzPort(std::span<const uint8_t> answer, bool raw_echo, int returned)
      : answer_(answer), raw_echo_(raw_echo), returned_(returned) {}

 private:
  uint32_t do_version() override { return 1; }
  uint32_t do_enclosure_count(uint32_t) override { return 1; }
  void do_sleep_ms(uint32_t) override {}
  int do_i2c_transaction(kvx::PassThroughIn request, kvx::PassThroughOut response,
                         uint32_t* returned) override {
    // Only the frame part of the request is summed. The direction byte decides whether this is a
    // write or a read.
    const auto frame = request.subspan(kvx::kLegacyData, kvx::kFrameBytes);
    if (request[kvx::kLegacyDirection] == kvx::kDirectionWrite) {
      // The 16-bit sum of the written frame becomes the echo the next read returns. For example,
      // bytes 0x80 and 0x90 give 0x0110.
      unsigned sum = 0;
      for (uint8_t b : frame) sum += b;
      echo_ = static_cast<uint16_t>(sum);
      *returned = kvx::kFrameBytes;
      return 0;
    }
    // The response is cleared first, so an answer shorter than the buffer leaves zeros rather than
    // stale bytes.
    std::fill(response.begin(), response.end(), uint8_t{0});
    std::copy_n(answer_.begin(), std::min(answer_.size(), response.size()), response.begin());
    // Unless the raw switch is set, the first two bytes are overwritten with the echo, high byte
    // first. With 0x0110 they become 0x01 and 0x10, so a decoder's check of that echo passes and
    // fuzzing reaches the fields after it.
    if (!raw_echo_) {
      response[0] = static_cast<uint8_t>(echo_ >> 8);
      response[1] = static_cast<uint8_t>(echo_);
    }
    *returned = returned_ >= 0 ? static_cast<uint32_t>(returned_) : kvx::kFrameBytes;
    return 0;
  }

  std::span<const uint8_t> answer_;
  bool raw_echo_;
  int returned_;
  uint16_t echo_ = 0;
};

using Op = int32_t (*)(kvx::Board&, uint32_t, const uint8_t*, uint32_t);

// The three copy wrappers pass a fixed-size output array, which drives the path that fills a
// caller buffer instead of printing.
int32_t sn_copy(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  std::array<uint8_t, 13> out{};
  return kvx::get_sn(h, i, p, n, out);
}
int32_t device_msg_copy(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  std::array<uint8_t, 56> out{};
  return kvx::device_msg(h, i, p, n, out);
}
int32_t oem_copy(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  std::array<uint8_t, 18> out{};
  return kvx::get_oem(h, i, p, n, out);
}
// The print wrappers call the same operation without an output buffer.
int32_t sn_print(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  return kvx::get_sn(h, i, p, n);
}
int32_t device_msg_print(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  return kvx::device_msg(h, i, p, n);
}
int32_t oem_print(kvx::Board& h, uint32_t i, const uint8_t* p, uint32_t n) {
  return kvx::get_oem(h, i, p, n);
}

struct Command {
  Op op;
  uint32_t index;
};

// Several indices appear twice, once printing and once copying, so both paths of each are fuzzed.
constexpr std::array<Command, 15> kCommands = {{
    {kvx::get_mac_address, kvx::kGetMac},
    {kvx::get_fw_info, kvx::kGetFwInfo},
    {sn_print, kvx::kGetSn},
    {sn_copy, kvx::kGetSn},
    {kvx::firmware_version, kvx::kFwVersion},
    {kvx::get_deviceID, kvx::kDeviceId},
    {kvx::get_capability, kvx::kCapability},
    {kvx::ipaddr_get, kvx::kGetIpaddr},
    {kvx::message_get, kvx::kGetMessage},
    {device_msg_print, kvx::kNetDevMsg},
    {device_msg_copy, kvx::kNetDevMsg},
    {oem_print, kvx::kGetOemData},
    {oem_copy, kvx::kGetOemData},
    {kvx::get_port_info, kvx::kGetPortInfo},
    {kvx::get_product_name, kvx::kGetPname},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Below three bytes there is no command, switch and parameter byte to read.
  if (size < 3) return 0;
  kvx::Console& console = kvx::fuzz::quiet_console();
  // The first byte picks an entry modulo 15. For example, 17 gives entry 2, the printing
  // serial-number read.
  const Command& command = kCommands[data[0] % kCommands.size()];
  const uint8_t switches = data[1];
  const uint8_t parameter = data[2];
  // The answer starts after the three header bytes, and bit 1 turns the parameter into the
  // driver's returned count.
  FuzzPort port(std::span<const uint8_t>(data + 3, size - 3), (switches & 1) != 0,
                (switches & 2) != 0 ? parameter : -1);

  // The console is shared across inputs, so verbosity is set again on every call from bit 2.
  console.set_verbose((switches & 4) != 0);
  kvx::Board board(&port, console);
  (void)command.op(board, command.index, &parameter, 1);
  return 0;
}
