/*
 * Converts a board's fields between their stored form and text: the board's text file (key=value
 * lines for the fields kept outside the data flash image), the `set` command that changes one
 * field, and the `show` listing with decoded comments. All three are driven by one table, kFields.
 * Each row pairs a key with a reader that renders the value and a writer that parses it back, and
 * each reaches either the BoardInfo or the Identity decoded from the image. Text-file rows must
 * come before image rows; a static_assert checks this and describe_board relies on it. A changed
 * Identity must be written back to the image, and firmware-information rows also need
 * mirror_firmware_info.
 */
#include "sim/board_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/bytes.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

// Formats one unsigned value with a printf pattern into a 32-byte buffer; it is used for short
// pieces such as "\x1f" or ":0a".
std::string format(const char* fmt, unsigned a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

template <size_t N>
std::string escape_text(const std::array<uint8_t, N>& bytes) {
  size_t end = N;
  while (end > 0 && bytes[end - 1] == 0) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    uint8_t b = bytes[i];
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b <= 0x7e) {
      out += static_cast<char>(b);
    } else {
      out += format("\\x%02x", b);
    }
  }
  return out;
}

template <size_t N>
bool unescape_text(std::string_view text, std::array<uint8_t, N>* bytes, std::string* error) {
  std::array<uint8_t, N> out{};
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\\') {
      // This needs a following character, so a lone trailing backslash falls to the error branch.
      if (i + 1 < text.size() && text[i + 1] == '\\') {
        i += 1;
      } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                 hex_digit(text[i + 3]) >= 0) {
        // The high digit comes first: "\x4f" gives 4*16+15 = 79.
        b = static_cast<uint8_t>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
        i += 3;
      } else {
        *error = "bad escape (use \\\\ or \\xNN)";
        return false;
      }
    }
    // The check runs before storing, so exactly N bytes are accepted and byte N+1 fails.
    if (n == N) {
      *error = "longer than " + std::to_string(N) + " bytes";
      return false;
    }
    out[n++] = b;
  }
  *bytes = out;
  return true;
}

// Splits at every separator and keeps empty pieces: "1..2" gives "1", "", "2", and an empty text
// gives one empty piece. It always returns true. The pieces are views into `text`, which must
// outlive them.
bool split(std::string_view text, char sep, std::vector<std::string_view>* parts) {
  parts->clear();
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    parts->push_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) return true;
    start = pos + 1;
  }
}

// Writes "MAJOR." followed by the digits. When every digit is 0..9 they run together; for example,
// major 1 with digits 4, 5 and then zeros gives "1.45" followed by one 0 per remaining digit. If
// any digit is above 9, each digit is dot-separated so the value stays unambiguous. Both forms
// parse back through parse_fw.
std::string format_fw(const BoardInfo& info) {
  bool compact = true;
  for (uint8_t d : info.fw_digits) compact = compact && d <= 9;
  std::string out = std::to_string(info.fw_major) + ".";
  for (size_t i = 0; i < kFwDigits; ++i) {
    if (!compact && i != 0) out += ".";
    out += std::to_string(info.fw_digits[i]);
  }
  return out;
}

// "1.45" (one digit a byte, missing digits 0) or "1.4.5.0.0.0.0" (every byte spelled out).
bool parse_fw(std::string_view text, BoardInfo* info, std::string* error) {
  std::vector<std::string_view> parts;
  (void)split(text, '.', &parts);
  uint32_t major = 0;
  std::array<uint8_t, kFwDigits> digits{};
  // The major must be 0..255 in decimal or 0x hex. A text with no dot splits into one part and
  // fails here.
  bool ok = parts.size() >= 2 && parse_number(parts[0], 255, &major);
  // Two parts means the compact form, where each character is one digit byte. "1.45" sets the
  // first two digits to 4 and 5 and leaves the rest 0. More than kFwDigits characters, or any
  // non-digit, fails.
  if (ok && parts.size() == 2) {
    ok = !parts[1].empty() && parts[1].size() <= kFwDigits;
    for (size_t i = 0; ok && i < parts[1].size(); ++i) {
      char c = parts[1][i];
      ok = c >= '0' && c <= '9';
      // The value is stored even when the character is not a digit. The loop then stops with ok
      // false, and info is not touched.
      digits[i] = static_cast<uint8_t>(c - '0');
    }
  } else if (ok) {
    ok = parts.size() == 1 + kFwDigits;
    for (size_t i = 0; ok && i < kFwDigits; ++i) {
      uint32_t d = 0;
      ok = parse_number(parts[1 + i], 255, &d);
      digits[i] = static_cast<uint8_t>(d);
    }
  }
  if (!ok) {
    *error = "expected MAJOR.DIGITS (e.g. 1.45) or MAJOR.D1.D2.D3.D4.D5.D6";
    return false;
  }
  // This is reached only when every part parsed, so info keeps its old version on any failure.
  info->fw_major = static_cast<uint8_t>(major);
  info->fw_digits = digits;
  return true;
}

template <size_t N>
bool parse_octets(std::string_view text, char sep, bool hex, std::array<uint8_t, N>* out) {
  std::vector<std::string_view> parts;
  (void)split(text, sep, &parts);
  if (parts.size() != N) return false;
  for (size_t i = 0; i < N; ++i) {
    uint32_t v = 0;
    if (hex) {
      if (parts[i].empty() || parts[i].size() > 2) return false;
      for (char c : parts[i]) {
        if (hex_digit(c) < 0) return false;
        v = v * 16 + static_cast<uint32_t>(hex_digit(c));
      }
    } else if (parts[i].empty() || parts[i].size() > 3 || !parse_number(parts[i], 255, &v) ||
               parts[i].find('x') != std::string_view::npos) {
      return false;
    }
    (*out)[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// Parses a number bounded by the range of T and stores it only on success. The bound is ~T{0} cast
// back to T: for uint8_t the ~ acts on a promoted int and yields -1, and the cast turns that into
// 255 (65535 for uint16_t).
template <typename T>
bool assign_number(std::string_view value, T* out, std::string* error) {
  uint32_t v = 0;
  constexpr uint32_t max = static_cast<uint32_t>(static_cast<T>(~T{0}));
  if (!parse_number(value, max, &v)) {
    *error = "expected a number from 0 to " + std::to_string(max);
    return false;
  }
  *out = static_cast<T>(v);
  return true;
}

// One row per field: how the files and `show` write its value, how the text file and `set` read
// it, and what `show` says of it beside the value. `port` is the entry of the port table for the
// port rows, 0 for every other.
using ReadField = std::string (*)(const BoardInfo& info, const Identity& id, size_t port);
using WriteField = bool (*)(BoardInfo& info, Identity& id, size_t port, std::string_view value,
                            std::string* error);

// One row of the field table. Rows are built by aggregate initialization or the *_row helpers,
// then adjusted with the copy-returning modifiers below, so the whole table stays a compile-time
// constant.
struct FieldRow {
  const char* key;
  ReadField read;
  WriteField write;
  ReadField comment = nullptr;  // nullptr: the value says it all
  // format_board_info and parse_board_info use only rows where this is false. set_board_field
  // writes the Identity back to the image only for rows where it is true.
  bool in_image = false;        // kept in the data flash image, not in the text file
  // Only parse_board_info reads this; `set` and `show` treat the row like any other.
  bool optional = false;        // a text file without it keeps the default
  // set_board_field calls mirror_firmware_info after a successful write to a row with this set.
  bool firmware_info = false;   // the image's firmware information block follows it

  // Returns a modified copy instead of changing the row, so the call can be chained on a row
  // expression inside the constexpr table.
  constexpr FieldRow may_be_missing() const {
    FieldRow row = *this;
    row.optional = true;
    return row;
  }
  constexpr FieldRow mirrored_in_firmware_info() const {
    FieldRow row = *this;
    row.firmware_info = true;
    return row;
  }
};

// Rows for plain members of BoardInfo (the text file) or Identity (the image).
template <typename Owner, typename T>
Owner owner_of(T Owner::*);
// True when the member pointer M belongs to Identity. owner_of is only declared, because decltype
// needs only its return type and never calls it.
template <auto M>
constexpr bool kInImage = std::is_same_v<decltype(owner_of(M)), Identity>;

// Reaches member M in whichever of the two objects owns it. The branch is chosen at compile time,
// so each instantiation touches just one object.
template <auto M>
const auto& member(const BoardInfo& info, const Identity& id) {
  if constexpr (kInImage<M>) {
    return id.*M;
  } else {
    return info.*M;
  }
}
// Writable counterpart used by the writers. It returns a reference so parsers store straight into
// the field.
template <auto M>
auto& member(BoardInfo& info, Identity& id) {
  if constexpr (kInImage<M>) {
    return id.*M;
  } else {
    return info.*M;
  }
}

// Zero-pads to two hex digits per byte: a 2-byte value 0x1a gives "0x001a", and a 1-byte value 5
// gives "0x05".
std::string hex_number(unsigned value, size_t bytes) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*x", static_cast<int>(2 * bytes), value);
  return buf;
}

template <auto M>
std::string read_hex(const BoardInfo& info, const Identity& id, size_t) {
  // The width comes from the member's own type, so each hex row prints its field at full size.
  const auto value = member<M>(info, id);
  return hex_number(value, sizeof value);
}
template <auto M>
std::string read_decimal(const BoardInfo& info, const Identity& id, size_t) {
  return std::to_string(member<M>(info, id));
}
template <auto M>
bool write_number(BoardInfo& info, Identity& id, size_t, std::string_view value,
                  std::string* error) {
  return assign_number(value, &member<M>(info, id), error);
}
template <auto M>
std::string read_text(const BoardInfo& info, const Identity& id, size_t) {
  return escape_text(member<M>(info, id));
}
template <auto M>
bool write_text(BoardInfo& info, Identity& id, size_t, std::string_view value, std::string* error) {
  return unescape_text(value, &member<M>(info, id), error);
}

// The hex, decimal and text rows take in_image from the member's owner, so such a row's side
// cannot be set wrongly by hand.
template <auto M>
constexpr FieldRow hex_row(const char* key, ReadField comment = nullptr) {
  return {key, read_hex<M>, write_number<M>, comment, kInImage<M>};
}
template <auto M>
constexpr FieldRow decimal_row(const char* key, ReadField comment = nullptr) {
  return {key, read_decimal<M>, write_number<M>, comment, kInImage<M>};
}
template <auto M>
constexpr FieldRow text_row(const char* key) {
  return {key, read_text<M>, write_text<M>, nullptr, kInImage<M>};
}

// The irregular fields.

std::string read_mode(const BoardInfo& info, const Identity&, size_t) {
  return info.mode == McuMode::kApplication ? "application" : "loader";
}
// Only the two exact lowercase words are accepted; for any other text the mode stays unchanged.
bool write_mode(BoardInfo& info, Identity&, size_t, std::string_view value, std::string* error) {
  if (value == "application") {
    info.mode = McuMode::kApplication;
  } else if (value == "loader") {
    info.mode = McuMode::kLoader;
  } else {
    *error = "expected application or loader";
    return false;
  }
  return true;
}

std::string read_fw(const BoardInfo& info, const Identity&, size_t) {
  return format_fw(info);
}
bool write_fw(BoardInfo& info, Identity&, size_t, std::string_view value, std::string* error) {
  return parse_fw(value, &info, error);
}
// The major is printed as two digits, then the digits follow with a dot before the third and the
// fifth. The long format (fw_format 1) shows all kFwDigits digits and any other format only the
// first two, so major 1 with digits 4, 5 gives "version 01.45".
std::string fw_comment(const BoardInfo& info, const Identity&, size_t) {
  std::string text = format("%02u.", info.fw_major);
  for (size_t i = 0; i < (info.fw_format == 1 ? kFwDigits : 2); ++i) {
    if (i == 2 || i == 4) text += ".";
    text += std::to_string(info.fw_digits[i]);
  }
  return "version " + text;
}
std::string fw_format_comment(const BoardInfo& info, const Identity&, size_t) {
  // Formats other than 0 and 1 are reported as "unknown" rather than refused, since the row stores
  // any 0..255 value.
  return info.fw_format == 0 ? "short" : info.fw_format == 1 ? "long" : "unknown";
}

std::string read_mac(const BoardInfo& info, const Identity&, size_t) {
  std::string out;
  // Lowercase hex separated by colons, the same form write_mac parses back.
  for (size_t i = 0; i < kMacWidth; ++i) out += format(i == 0 ? "%02x" : ":%02x", info.mac[i]);
  return out;
}
bool write_mac(BoardInfo& info, Identity&, size_t, std::string_view value, std::string* error) {
  if (parse_octets(value, ':', true, &info.mac)) return true;
  *error = "expected six hexadecimal octets like 02:5a:11:00:00:01";
  return false;
}

std::string read_ip(const BoardInfo& info, const Identity&, size_t) {
  std::string out;
  for (size_t i = 0; i < kIpWidth; ++i) out += format(i == 0 ? "%u" : ".%u", info.ip[i]);
  return out;
}
bool write_ip(BoardInfo& info, Identity&, size_t, std::string_view value, std::string* error) {
  if (parse_octets(value, '.', false, &info.ip)) return true;
  *error = "expected an IPv4 address like 192.168.1.100";
  return false;
}

// Names every known platform whose code shares a bit with oem_platform, separated by spaces. A
// value that overlaps several codes lists each one, and "unknown" means none matched.
std::string oem_platform_comment(const BoardInfo&, const Identity& id, size_t) {
  std::string text;
  for (const dflash::OemPlatform& p : dflash::kOemPlatforms) {
    if (id.oem_platform & p.code) text += std::string(text.empty() ? "" : " ") + p.name;
  }
  return text.empty() ? "unknown" : text;
}

// The names of the set bits of `value`, from the first `named` rows of `table` (other bits by
// number).
std::string bit_names(unsigned value, unsigned bits, const dflash::FeatureBit* table,
                      size_t named) {
  std::string text;
  for (unsigned bit = 0; bit < bits; ++bit) {
    // Bits are scanned from 0 upward, so names come out in bit order. With named = 1, the value
    // 0x05 gives table[0]'s key and then "bit2".
    if (value & (1u << bit)) {
      text += std::string(text.empty() ? "" : " ") +
              (bit < named ? table[bit].key : "bit" + std::to_string(bit));
    }
  }
  // An all-zero value reads as "none".
  return text.empty() ? "none" : text;
}
std::string capability_comment(const BoardInfo&, const Identity& id, size_t) {
  // Only the first kNamedCapabilityBits of the 8 bits have names. The raid mask names as many of
  // its 16 bits as kRaidBits has rows.
  return bit_names(id.capability, 8, dflash::kCapabilityBits, dflash::kNamedCapabilityBits);
}
std::string raid_mask_comment(const BoardInfo&, const Identity& id, size_t) {
  return bit_names(id.raid_mask, 16, dflash::kRaidBits, std::size(dflash::kRaidBits));
}

std::string port_config_comment(const BoardInfo&, const Identity& id, size_t) {
  const unsigned c = id.port_config;
  // The port counts are stored as one less than the number of ports: a 4-bit field holding 3 reads
  // as "4 ports", so 16 is the most that can be shown.
  std::string text = "mode " + std::to_string((c >> dflash::kPortModeShift) & 3);
  if (c & dflash::kPortNvmeOn) {
    text += ", NVMe " + std::to_string(((c >> dflash::kPortNvmeCntShift) & 0xf) + 1) + " ports";
  }
  if (c & dflash::kPortSasOn) {
    text += ", SAS/SATA " + std::to_string(((c >> dflash::kPortSasCntShift) & 0xf) + 1) + " ports";
  }
  return text;
}

std::string read_port(const BoardInfo&, const Identity& id, size_t port) {
  return hex_number(id.ports[port], sizeof id.ports[port]);
}
bool write_port(BoardInfo&, Identity& id, size_t port, std::string_view value, std::string* error) {
  return assign_number(value, &id.ports[port], error);
}
std::string port_comment(const BoardInfo&, const Identity& id, size_t port) {
  const unsigned e = id.ports[port];
  const unsigned type = (e >> dflash::kEntryTypeShift) & 3;
  const unsigned speed = (e >> dflash::kEntrySpeedShift) & 0xf;
  // A zero type together with a zero speed marks an unused entry. A zero type with a nonzero speed
  // still prints, with the type "none".
  if (type == 0 && speed == 0) return "empty";
  static constexpr const char* kTypes[] = {"none", "SATA", "SAS", "NVMe"};
  return std::string(kTypes[type]) + " speed " + std::to_string(speed) +
         (type == 3 ? " switch " : " chip ") +
         std::to_string((e >> dflash::kEntrySwitchShift) & 7) + " port " +
         std::to_string((e >> dflash::kEntryPortShift) & 0x1f);
}

// The text file's fields first, then the image's; `show` and the text file list them in this
// order.
constexpr FieldRow kFields[] = {
    {.key = "mode", .read = read_mode, .write = write_mode},
    hex_row<&BoardInfo::device_id>("device_id"),
    hex_row<&BoardInfo::pcb_hi>("pcb_hi"),
    hex_row<&BoardInfo::pcb_lo>("pcb_lo"),
    hex_row<&BoardInfo::revision>("revision"),
    FieldRow{.key = "fw", .read = read_fw, .write = write_fw, .comment = fw_comment}
        .mirrored_in_firmware_info(),
    decimal_row<&BoardInfo::fw_format>("fw_format", fw_format_comment),
    decimal_row<&BoardInfo::fw_length>("fw_length").mirrored_in_firmware_info(),
    decimal_row<&BoardInfo::boot_flag>("boot_flag").mirrored_in_firmware_info(),
    {.key = "mac", .read = read_mac, .write = write_mac},
    {.key = "ip", .read = read_ip, .write = write_ip},
    text_row<&BoardInfo::message>("message"),
    text_row<&BoardInfo::alias>("alias"),
    // The network account came later than the other fields: a board file without it keeps the
    // default account.
    text_row<&BoardInfo::net_user>("net_user").may_be_missing(),
    text_row<&BoardInfo::net_key>("net_key").may_be_missing(),
    text_row<&Identity::sn>("sn"),
    text_row<&Identity::product_name>("pname"),
    decimal_row<&Identity::oem_ver>("oem_ver"),
    hex_row<&Identity::oem_platform>("oem_platform", oem_platform_comment),
    text_row<&Identity::oem_data>("oem_data"),
    hex_row<&Identity::capability>("capability", capability_comment),
    hex_row<&Identity::raid_mask>("raid_mask", raid_mask_comment),
    hex_row<&Identity::port_config>("port_config", port_config_comment),
};
/// port0 .. port15: one row for every entry of the port table.
constexpr FieldRow kPortRow = {.key = "port",
                               .read = read_port,
                               .write = write_port,
                               .comment = port_comment,
                               .in_image = true};

// Compile-time check that no text-file row follows an image row. describe_board prints the
// dataflash.bin heading before the first image row, and a text-file row after it would appear
// under the wrong file.
constexpr bool text_file_rows_first() {
  bool image = false;
  for (const FieldRow& row : kFields) {
    if (row.in_image) {
      image = true;
    } else if (image) {
      return false;
    }
  }
  return true;
}
static_assert(text_file_rows_first());

// The row of a key `set` takes, and the port table entry of a port row.
const FieldRow* lookup(std::string_view key, size_t* port) {
  *port = 0;
  // Table keys are matched before the port form, so a table key always wins.
  for (const FieldRow& row : kFields) {
    if (key == row.key) return &row;
  }
  // A port key is "port" followed by 0..15 in plain decimal, with one spelling each. "port7" and
  // "port15" are taken; "port07" (leading zero), "port16" (over 15) and a bare "port" are not.
  if (key.size() > 4 && key.substr(0, 4) == kPortRow.key) {
    std::string_view digits = key.substr(4);
    uint32_t n = 0;
    if (digits.size() <= 2 && digits.find('x') == std::string_view::npos &&
        (digits.size() == 1 || digits[0] != '0') && parse_number(digits, 15, &n)) {
      *port = n;
      return &kPortRow;
    }
  }
  return nullptr;
}

// Produces key=value, followed by "   # comment" when a comment is given. The text file passes an
// empty comment, so its lines carry none.
std::string line(const char* key, const std::string& value, const std::string& comment) {
  std::string out = std::string(key) + "=" + value;
  if (!comment.empty()) out += "   # " + comment;
  return out + "\n";
}

}  // namespace

// Accepts at most ten digits after an optional 0x or 0X prefix. "0x1F" with max 255 gives 31,
// while "256" with max 255 fails, as does an empty text. *value is written only on success.
bool parse_number(std::string_view text, uint32_t max, uint32_t* value) {
  uint64_t v = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Ten digits in either base need at most about 40 bits, so the 64-bit sum cannot wrap before the
  // range check.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0 || d >= base) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Writes a comment header, then one line per text-file row in table order. The Identity passed is
// a default one, because none of those rows' readers use it.
std::string format_board_info(const BoardInfo& info, uint32_t index) {
  std::string out = "# kvx virtual board " + std::to_string(index) +
                    ": the fields kept outside the data flash image\n";
  const Identity unused;
  for (const FieldRow& row : kFields) {
    if (!row.in_image) out += line(row.key, row.read(info, unused, 0), "");
  }
  return out;
}

// Parses into a fresh BoardInfo and copies it out only when every line and key check passed, so
// *info keeps its old contents on any error. Optional rows absent from the text keep BoardInfo's
// defaults.
bool parse_board_info(std::string_view text, BoardInfo* info, std::string* error) {
  BoardInfo parsed;
  Identity unused;
  std::array<bool, std::size(kFields)> seen{};
  // Called once per key=value line by read_key_value_lines. Only text-file rows are searched, so
  // an image key such as "sn" counts as unknown here.
  const auto take = [&](std::string_view key, std::string_view value, std::string* why) {
    const auto row = std::find_if(std::begin(kFields), std::end(kFields),
                                  [&](const FieldRow& r) { return !r.in_image && key == r.key; });
    if (row == std::end(kFields)) {
      *why = "unknown key '" + std::string(key) + "'";
      return false;
    }
    // Indexed by the row's position in kFields, so a key given twice is caught wherever the second
    // copy sits.
    bool& once = seen[static_cast<size_t>(row - std::begin(kFields))];
    if (once) {
      *why = "repeated key '" + std::string(key) + "'";
      return false;
    }
    once = true;
    if (!row->write(parsed, unused, 0, value, why)) {
      *why = std::string(key) + ": " + *why;
      return false;
    }
    return true;
  };
  if (!read_key_value_lines(text, take, error)) return false;
  // Checked only after all lines are read, so a missing key is reported without naming a line.
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (!seen[i] && !kFields[i].in_image && !kFields[i].optional) {
      *error = std::string("missing key '") + kFields[i].key + "'";
      return false;
    }
  }
  *info = parsed;
  return true;
}

// Decodes the Identity from the image first, so an image row's writer edits a copy. The copy goes
// back into the image only after a successful write. Rows marked firmware_info then call
// mirror_firmware_info, so the image's firmware information block follows the new value.
bool set_board_field(Board& board, std::string_view key, std::string_view value,
                     std::string* error) {
  size_t port = 0;
  const FieldRow* row = lookup(key, &port);
  if (row == nullptr) {
    *error = "unknown key '" + std::string(key) + "'";
    return false;
  }
  // The Identity is read even for text-file rows, because every writer's signature takes one.
  Identity id = read_identity(board.image, board.chip);
  std::string why;
  if (!row->write(board.info, id, port, value, &why)) {
    *error = std::string(key) + ": " + why;
    return false;
  }
  if (row->in_image) write_identity(board.image, board.chip, id);
  if (row->firmware_info) mirror_firmware_info(board);
  return true;
}

// Lists every table row, then each port entry, under comment headings naming the file each group
// belongs to. It ends with two comment lines of read-only values from the image. An image whose
// size differs from the chip variant's image_size yields only a "damaged image" line.
std::string describe_board(const Board& board, uint32_t index) {
  const Identity id = read_identity(board.image, board.chip);
  const dflash::Variant& v = chip_variant(board.chip);
  if (board.image.size() != v.image_size)
    return "# board " + std::to_string(index) + ": damaged image\n";
  const std::string prefix = "board" + std::to_string(index);
  std::string out = "# board " + std::to_string(index) + ", chip " + chip_name(board.chip) + "\n";
  out += "# " + prefix + "/board.txt\n";
  const auto show = [&](const std::string& key, const FieldRow& row, size_t port) {
    out += line(key.c_str(), row.read(board.info, id, port),
                row.comment != nullptr ? row.comment(board.info, id, port) : "");
  };
  bool in_image = false;
  for (const FieldRow& row : kFields) {
    // The heading is written once, before the first image row; text_file_rows_first ensures that
    // no text-file row comes after it.
    if (row.in_image && !in_image) {
      out += "# " + prefix + "/dataflash.bin (" + std::to_string(v.image_size) + " bytes)\n";
      in_image = true;
    }
    show(row.key, row, 0);
  }
  for (size_t p = 0; p < dflash::kPortCount; ++p) {
    // Port keys are built as "port" plus the index, the same spelling lookup accepts.
    show(kPortRow.key + std::to_string(p), kPortRow, p);
  }

  // Read-only parts of the image, for reference.
  std::span<const uint8_t> s(board.image);
  const dflash::ConfigFields& f = *v.fields;
  // Fields the chip variant lacks are marked kNone and print as 0.
  auto u8 = [&](size_t field) -> unsigned {
    return field == dflash::ConfigFields::kNone ? 0u : s[v.config_offset + field];
  };
  auto u16 = [&](size_t field) -> unsigned {
    return field == dflash::ConfigFields::kNone ? 0u : load_le16(s, v.config_offset + field);
  };
  char buf[256];
  // snprintf cuts a line longer than the 256-byte buffer instead of writing past it.
  std::snprintf(buf, sizeof buf,
                "# did=0x%04x vid=0x%04x pcb=%u.%u rev=0x%02x fans=%u default_fans=%u "
                "update_time=%lld\n",
                u16(f.did), u16(f.vid), u8(f.pcb_ver_hi), u8(f.pcb_ver_lo), u8(f.rev_id),
                u8(f.fan_count), u8(f.fan_default_cnt),
                static_cast<long long>(load_le64(s, v.config_offset + f.update_time)));
  out += buf;
  const size_t fw = v.fw_info_offset;
  std::snprintf(buf, sizeof buf,
                "# firmware information: vendor_tag=0x%04x ld_rom_boot=%u info_ver=%u "
                "version=%u.%u.%u length=%u check_sum=0x%08x\n",
                load_le16(s, fw + dflash::fw::kVendorTag), s[fw + dflash::fw::kLdRomBoot],
                s[fw + dflash::fw::kInfoVer], s[fw + dflash::fw::kFwVerHi],
                s[fw + dflash::fw::kFwVerMi], s[fw + dflash::fw::kFwVerLo],
                load_le32(s, fw + dflash::fw::kFwLength),
                load_le32(s, fw + dflash::fw::kFwCheckSum));
  out += buf;
  return out;
}

// The table keys separated by spaces, then the port range as one word.
std::string board_field_keys() {
  std::string out;
  for (const FieldRow& row : kFields) out += std::string(row.key) + " ";
  return out + "port0..port15";
}

}  // namespace kvx::sim
