/*
 * Converts a board's DeviceState to and from its text file through one table pairing each key with
 * an accessor that returns the field's bytes as a span. Formatting walks the table in order and
 * parsing looks keys up in the same table, so a field added there appears in both directions.
 */
#include "sim/board_devices.h"

#include <algorithm>
#include <span>
#include <vector>

#include "sim/byte_lines.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

struct DeviceField {
  const char* key;
  std::span<uint8_t> (*bytes)(DeviceState& s);
};

// Views a single uint8_t member as a one-byte span, so scalar and array fields share one accessor
// type.
template <auto Member>
std::span<uint8_t> one(DeviceState& s) {
  return std::span<uint8_t>(&(s.*Member), 1);
}

constexpr DeviceField kFields[] = {
    {"leds", [](DeviceState& s) { return std::span<uint8_t>(s.leds); }},
    {"beeper", one<&DeviceState::beeper>},
    {"fan_mode", one<&DeviceState::fan_mode>},
    {"fan_manual_speed", one<&DeviceState::fan_manual_speed>},
    {"fan_low_speed", one<&DeviceState::fan_low_speed>},
    {"fan_high_speed", one<&DeviceState::fan_high_speed>},
    {"temperature", one<&DeviceState::temperature>},
    {"remote_temperature", one<&DeviceState::remote_temperature>},
    {"temp_low", one<&DeviceState::temp_low>},
    {"temp_high", one<&DeviceState::temp_high>},
    {"sensor", one<&DeviceState::sensor>},
    {"warning", one<&DeviceState::warning>},
    {"alarm", one<&DeviceState::alarm>},
    {"test_frame", [](DeviceState& s) { return std::span<uint8_t>(s.test_frame); }},
};

}  // namespace

std::string format_device_state(const DeviceState& state, uint32_t index) {
  // Copied because the accessors take a non-const DeviceState.
  DeviceState copy = state;
  std::string out = "# kvx virtual board " + std::to_string(index) +
                    ": LEDs, beeper, fans, temperature sensing, last test frame\n";
  for (const DeviceField& f : kFields) {
    out += format_byte_line(f.key, f.bytes(copy), ByteBase::kDecimal);
  }
  return out;
}

bool parse_device_state(std::string_view text, DeviceState* state, std::string* error) {
  // Parses into a default state and copies it out only after every line succeeds, so omitted keys
  // keep defaults and a failure leaves *state untouched.
  DeviceState parsed;
  std::vector<bool> seen(std::size(kFields), false);
  const auto take = [&](std::string_view key, std::string_view value, std::string* why) {
    std::vector<uint8_t> bytes;
    // Values are parsed before the key is looked up, so a bad value is reported even under an
    // unknown key.
    if (!parse_byte_values(key, value, ByteBase::kDecimal, &bytes, why)) return false;
    size_t i = 0;
    while (i < std::size(kFields) && key != kFields[i].key) ++i;
    if (i == std::size(kFields) || seen[i]) {
      *why = std::string(i == std::size(kFields) ? "unknown" : "repeated") + " key '" +
             std::string(key) + "'";
      return false;
    }
    seen[i] = true;
    const std::span<uint8_t> field = kFields[i].bytes(parsed);
    // Each key must give exactly its field's width: leds=1 0 1 yields 3 bytes against 8 and fails
    // with "leds: expected 8 bytes".
    if (bytes.size() != field.size()) {
      *why = std::string(key) + ": expected " + std::to_string(field.size()) +
             (field.size() == 1 ? " byte" : " bytes");
      return false;
    }
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return true;
  };
  if (!read_key_value_lines(text, take, error)) return false;
  *state = parsed;
  return true;
}

}  // namespace kvx::sim
