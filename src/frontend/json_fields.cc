/*
 * Turns record values into the spellings the JSON documents use and adds them to cJSON objects.
 * board_text cuts a field at its first zero byte and walks it with utf8_sequence, copying each
 * valid sequence whole and writing U+FFFD for each single byte that starts none. utf8_text and
 * add_board_text both go through board_text, and the add_ helpers wrap one cJSON call each, so
 * every field of a kind is added the same way.
 */
#include "frontend/json_fields.h"

#include <cstdio>

#include "platform/utf8.h"

namespace kvx {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string board_text(std::span<const uint8_t> bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  const std::span<const uint8_t> text = bytes.first(end);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8_sequence(text, at);
    // A result of 0 means no valid sequence starts at `at`. Only that one byte is replaced and
    // decoding resumes at the next byte, so an overlong {0xC0, 0xAF} gives two U+FFFD and {0xFF,
    // 'A'} keeps the A.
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
  // Because this goes through board_text, a zero byte inside `text` also ends the result here.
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
  // The width comes from `digits` and the padding is zeros, so 5 with 2 digits gives 0x05. A value
  // wider than `digits` is printed in full, not cut.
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
  // The hex twin covers all of `bytes`, including the zero byte and anything after it, which
  // board_text drops.
  add_string(object, (std::string(name) + "_hex").c_str(), hex_bytes(bytes));
}

}  // namespace kvx
