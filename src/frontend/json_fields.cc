#include "frontend/json_fields.h"

#include <cstdio>

namespace kvx {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one.
size_t utf8_sequence(std::span<const uint8_t> b, size_t at) {
  const uint8_t lead = b[at];
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > b.size()) return 0;
  if (b[at + 1] < low || b[at + 1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (b[at + i] < 0x80 || b[at + i] > 0xBF) return 0;
  }
  return length;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string board_text(std::span<const uint8_t> bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  const std::span<const uint8_t> text = bytes.first(end);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8_sequence(text, at);
    if (n == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(reinterpret_cast<const char*>(text.data() + at), n);
      at += n;
    }
  }
  return out;
}

std::string utf8_text(std::string_view text) {
  return board_text(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string hex_bytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string hex_value(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
  return text;
}

void add_number(cJSON* object, const char* name, double value) {
  cJSON_AddNumberToObject(object, name, value);
}

void add_bool(cJSON* object, const char* name, bool value) {
  cJSON_AddBoolToObject(object, name, value ? 1 : 0);
}

void add_string(cJSON* object, const char* name, const std::string& value) {
  cJSON_AddStringToObject(object, name, value.c_str());
}

void add_null(cJSON* object, const char* name) {
  cJSON_AddNullToObject(object, name);
}

void add_optional_number(cJSON* object, const char* name, std::optional<double> value) {
  if (value) {
    add_number(object, name, *value);
  } else {
    add_null(object, name);
  }
}

void add_board_text(cJSON* object, const char* name, std::span<const uint8_t> bytes) {
  add_string(object, name, board_text(bytes));
  add_string(object, (std::string(name) + "_hex").c_str(), hex_bytes(bytes));
}

}  // namespace kvx
