#include "sim/board_text.h"

#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

enum class Field : uint8_t {
  // text file
  kMode,
  kDeviceId,
  kPcbHi,
  kPcbLo,
  kRevision,
  kFw,
  kFwFormat,
  kFwLength,
  kBootFlag,
  kMac,
  kIp,
  kMessage,
  kAlias,
  kNetUser,
  kNetKey,
  // data flash image
  kSn,
  kPname,
  kOemVer,
  kOemPlatform,
  kOemData,
  kCapability,
  kRaidMask,
  kPortConfig,
  kPort,  // port0 .. port15
};

struct FieldDescriptor {
  const char* key;
  Field field;
  bool in_image;
};

constexpr FieldDescriptor kFields[] = {
    {"mode", Field::kMode, false},
    {"device_id", Field::kDeviceId, false},
    {"pcb_hi", Field::kPcbHi, false},
    {"pcb_lo", Field::kPcbLo, false},
    {"revision", Field::kRevision, false},
    {"fw", Field::kFw, false},
    {"fw_format", Field::kFwFormat, false},
    {"fw_length", Field::kFwLength, false},
    {"boot_flag", Field::kBootFlag, false},
    {"mac", Field::kMac, false},
    {"ip", Field::kIp, false},
    {"message", Field::kMessage, false},
    {"alias", Field::kAlias, false},
    {"net_user", Field::kNetUser, false},
    {"net_key", Field::kNetKey, false},
    {"sn", Field::kSn, true},
    {"pname", Field::kPname, true},
    {"oem_ver", Field::kOemVer, true},
    {"oem_platform", Field::kOemPlatform, true},
    {"oem_data", Field::kOemData, true},
    {"capability", Field::kCapability, true},
    {"raid_mask", Field::kRaidMask, true},
    {"port_config", Field::kPortConfig, true},
};
constexpr size_t kInfoFieldCount = 15;

// The network account came later than the other fields: a board file without it keeps the
// default account.
constexpr bool optional_field(Field field) {
  return field == Field::kNetUser || field == Field::kNetKey;
}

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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
bool unescape_text(std::string_view text, std::array<uint8_t, N>* bytes, std::string* error) {
  std::array<uint8_t, N> out{};
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\\') {
      if (i + 1 < text.size() && text[i + 1] == '\\') {
        i += 1;
      } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                 hex_digit(text[i + 3]) >= 0) {
        b = static_cast<uint8_t>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
        i += 3;
      } else {
        *error = "bad escape (use \\\\ or \\xNN)";
        return false;
      }
    }
    if (n == N) {
      *error = "longer than " + std::to_string(N) + " bytes";
      return false;
    }
    out[n++] = b;
  }
  *bytes = out;
  return true;
}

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
  bool ok = parts.size() >= 2 && parse_number(parts[0], 255, &major);
  if (ok && parts.size() == 2) {
    ok = !parts[1].empty() && parts[1].size() <= kFwDigits;
    for (size_t i = 0; ok && i < parts[1].size(); ++i) {
      char c = parts[1][i];
      ok = c >= '0' && c <= '9';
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

bool lookup(std::string_view key, Field* field, size_t* port, bool* in_image) {
  for (const FieldDescriptor& entry : kFields) {
    if (key == entry.key) {
      *field = entry.field;
      *in_image = entry.in_image;
      return true;
    }
  }
  if (key.size() > 4 && key.substr(0, 4) == "port") {
    std::string_view digits = key.substr(4);
    uint32_t n = 0;
    if (digits.size() <= 2 && digits.find('x') == std::string_view::npos &&
        (digits.size() == 1 || digits[0] != '0') && parse_number(digits, 15, &n)) {
      *field = Field::kPort;
      *port = n;
      *in_image = true;
      return true;
    }
  }
  return false;
}

std::string value_of(const BoardInfo& info, const Identity& id, Field field, size_t port) {
  switch (field) {
    case Field::kMode:
      return info.mode == McuMode::kApplication ? "application" : "loader";
    case Field::kDeviceId:
      return format("0x%08x", info.device_id);
    case Field::kPcbHi:
      return format("0x%02x", info.pcb_hi);
    case Field::kPcbLo:
      return format("0x%02x", info.pcb_lo);
    case Field::kRevision:
      return format("0x%02x", info.revision);
    case Field::kFw:
      return format_fw(info);
    case Field::kFwFormat:
      return std::to_string(info.fw_format);
    case Field::kFwLength:
      return std::to_string(info.fw_length);
    case Field::kBootFlag:
      return std::to_string(info.boot_flag);
    case Field::kMac: {
      std::string out;
      for (size_t i = 0; i < kMacWidth; ++i) out += format(i == 0 ? "%02x" : ":%02x", info.mac[i]);
      return out;
    }
    case Field::kIp: {
      std::string out;
      for (size_t i = 0; i < kIpWidth; ++i) out += format(i == 0 ? "%u" : ".%u", info.ip[i]);
      return out;
    }
    case Field::kMessage:
      return escape_text(info.message);
    case Field::kAlias:
      return escape_text(info.alias);
    case Field::kNetUser:
      return escape_text(info.net_user);
    case Field::kNetKey:
      return escape_text(info.net_key);
    case Field::kSn:
      return escape_text(id.sn);
    case Field::kPname:
      return escape_text(id.product_name);
    case Field::kOemVer:
      return std::to_string(id.oem_ver);
    case Field::kOemPlatform:
      return format("0x%02x", id.oem_platform);
    case Field::kOemData:
      return escape_text(id.oem_data);
    case Field::kCapability:
      return format("0x%02x", id.capability);
    case Field::kRaidMask:
      return format("0x%04x", id.raid_mask);
    case Field::kPortConfig:
      return format("0x%04x", id.port_config);
    case Field::kPort:
      return format("0x%04x", id.ports[port]);
  }
  return "";
}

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

bool assign(BoardInfo& info, Identity& id, Field field, size_t port, std::string_view value,
            std::string* error) {
  switch (field) {
    case Field::kMode:
      if (value == "application") {
        info.mode = McuMode::kApplication;
      } else if (value == "loader") {
        info.mode = McuMode::kLoader;
      } else {
        *error = "expected application or loader";
        return false;
      }
      return true;
    case Field::kDeviceId:
      return assign_number(value, &info.device_id, error);
    case Field::kPcbHi:
      return assign_number(value, &info.pcb_hi, error);
    case Field::kPcbLo:
      return assign_number(value, &info.pcb_lo, error);
    case Field::kRevision:
      return assign_number(value, &info.revision, error);
    case Field::kFw:
      return parse_fw(value, &info, error);
    case Field::kFwFormat:
      return assign_number(value, &info.fw_format, error);
    case Field::kFwLength:
      return assign_number(value, &info.fw_length, error);
    case Field::kBootFlag:
      return assign_number(value, &info.boot_flag, error);
    case Field::kMac:
      if (!parse_octets(value, ':', true, &info.mac)) {
        *error = "expected six hexadecimal octets like 02:5a:11:00:00:01";
        return false;
      }
      return true;
    case Field::kIp:
      if (!parse_octets(value, '.', false, &info.ip)) {
        *error = "expected an IPv4 address like 192.168.1.100";
        return false;
      }
      return true;
    case Field::kMessage:
      return unescape_text(value, &info.message, error);
    case Field::kAlias:
      return unescape_text(value, &info.alias, error);
    case Field::kNetUser:
      return unescape_text(value, &info.net_user, error);
    case Field::kNetKey:
      return unescape_text(value, &info.net_key, error);
    case Field::kSn:
      return unescape_text(value, &id.sn, error);
    case Field::kPname:
      return unescape_text(value, &id.product_name, error);
    case Field::kOemVer:
      return assign_number(value, &id.oem_ver, error);
    case Field::kOemPlatform:
      return assign_number(value, &id.oem_platform, error);
    case Field::kOemData:
      return unescape_text(value, &id.oem_data, error);
    case Field::kCapability:
      return assign_number(value, &id.capability, error);
    case Field::kRaidMask:
      return assign_number(value, &id.raid_mask, error);
    case Field::kPortConfig:
      return assign_number(value, &id.port_config, error);
    case Field::kPort:
      return assign_number(value, &id.ports[port], error);
  }
  return false;
}

// Decoded values shown beside a field by `show`.
std::string comment_for(const BoardInfo& info, const Identity& id, Field field, size_t port) {
  switch (field) {
    case Field::kFw: {
      std::string text = format("%02u.", info.fw_major);
      for (size_t i = 0; i < (info.fw_format == 1 ? kFwDigits : 2); ++i) {
        if (i == 2 || i == 4) text += ".";
        text += std::to_string(info.fw_digits[i]);
      }
      return "version " + text;
    }
    case Field::kFwFormat:
      return info.fw_format == 0 ? "short" : info.fw_format == 1 ? "long" : "unknown";
    case Field::kOemPlatform: {
      std::string text;
      for (const dflash::OemPlatform& p : dflash::kOemPlatforms) {
        if (id.oem_platform & p.code) text += std::string(text.empty() ? "" : " ") + p.name;
      }
      return text.empty() ? "unknown" : text;
    }
    case Field::kCapability: {
      std::string text;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if (id.capability & (1u << bit)) {
          text += std::string(text.empty() ? "" : " ") + (bit < dflash::kNamedCapabilityBits
                                                              ? dflash::kCapabilityBits[bit].key
                                                              : "bit" + std::to_string(bit));
        }
      }
      return text.empty() ? "none" : text;
    }
    case Field::kRaidMask: {
      std::string text;
      for (unsigned bit = 0; bit < 16; ++bit) {
        if (id.raid_mask & (1u << bit)) {
          text += std::string(text.empty() ? "" : " ") + (bit < std::size(dflash::kRaidBits)
                                                              ? dflash::kRaidBits[bit].key
                                                              : "bit" + std::to_string(bit));
        }
      }
      return text.empty() ? "none" : text;
    }
    case Field::kPortConfig: {
      const unsigned c = id.port_config;
      std::string text = "mode " + std::to_string((c >> dflash::kPortModeShift) & 3);
      if (c & dflash::kPortNvmeOn) {
        text += ", NVMe " + std::to_string(((c >> dflash::kPortNvmeCntShift) & 0xf) + 1) + " ports";
      }
      if (c & dflash::kPortSasOn) {
        text +=
            ", SAS/SATA " + std::to_string(((c >> dflash::kPortSasCntShift) & 0xf) + 1) + " ports";
      }
      return text;
    }
    case Field::kPort: {
      const unsigned e = id.ports[port];
      const unsigned type = (e >> dflash::kEntryTypeShift) & 3;
      const unsigned speed = (e >> dflash::kEntrySpeedShift) & 0xf;
      if (type == 0 && speed == 0) return "empty";
      static constexpr const char* kTypes[] = {"none", "SATA", "SAS", "NVMe"};
      return std::string(kTypes[type]) + " speed " + std::to_string(speed) +
             (type == 3 ? " switch " : " chip ") +
             std::to_string((e >> dflash::kEntrySwitchShift) & 7) + " port " +
             std::to_string((e >> dflash::kEntryPortShift) & 0x1f);
    }
    default:
      return "";
  }
}

std::string line(const char* key, const std::string& value, const std::string& comment) {
  std::string out = std::string(key) + "=" + value;
  if (!comment.empty()) out += "   # " + comment;
  return out + "\n";
}

}  // namespace

bool parse_number(std::string_view text, uint32_t max, uint32_t* value) {
  uint64_t v = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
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

std::string format_board_info(const BoardInfo& info, uint32_t index) {
  std::string out = "# kvx virtual board " + std::to_string(index) +
                    ": the fields kept outside the data flash image\n";
  Identity unused;
  for (size_t i = 0; i < kInfoFieldCount; ++i) {
    out += line(kFields[i].key, value_of(info, unused, kFields[i].field, 0), "");
  }
  return out;
}

bool parse_board_info(std::string_view text, BoardInfo* info, std::string* error) {
  BoardInfo parsed;
  Identity unused;
  std::array<bool, kInfoFieldCount> seen{};
  std::string_view row;
  for (size_t number = 1; next_line(text, &row); ++number) {
    if (row.empty() || row[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    size_t eq = row.find('=');
    if (eq == std::string_view::npos) {
      *error = where + "expected key=value";
      return false;
    }
    std::string_view key = row.substr(0, eq);
    size_t index = kInfoFieldCount;
    for (size_t i = 0; i < kInfoFieldCount; ++i) {
      if (key == kFields[i].key) index = i;
    }
    if (index == kInfoFieldCount) {
      *error = where + "unknown key '" + std::string(key) + "'";
      return false;
    }
    if (seen[index]) {
      *error = where + "repeated key '" + std::string(key) + "'";
      return false;
    }
    seen[index] = true;
    std::string why;
    if (!assign(parsed, unused, kFields[index].field, 0, row.substr(eq + 1), &why)) {
      *error = where + std::string(key) + ": " + why;
      return false;
    }
  }
  for (size_t i = 0; i < kInfoFieldCount; ++i) {
    if (!seen[i] && !optional_field(kFields[i].field)) {
      *error = std::string("missing key '") + kFields[i].key + "'";
      return false;
    }
  }
  *info = parsed;
  return true;
}

bool set_board_field(Board& board, std::string_view key, std::string_view value,
                     std::string* error) {
  Field field{};
  size_t port = 0;
  bool in_image = false;
  if (!lookup(key, &field, &port, &in_image)) {
    *error = "unknown key '" + std::string(key) + "'";
    return false;
  }
  Identity id = read_identity(board.image, board.chip);
  std::string why;
  if (!assign(board.info, id, field, port, value, &why)) {
    *error = std::string(key) + ": " + why;
    return false;
  }
  if (in_image) write_identity(board.image, board.chip, id);
  if (field == Field::kFw || field == Field::kFwLength || field == Field::kBootFlag) {
    mirror_firmware_info(board);
  }
  return true;
}

std::string describe_board(const Board& board, uint32_t index) {
  const Identity id = read_identity(board.image, board.chip);
  const dflash::Variant& v = chip_variant(board.chip);
  if (board.image.size() != v.image_size)
    return "# board " + std::to_string(index) + ": damaged image\n";
  const std::string prefix = "board" + std::to_string(index);
  std::string out = "# board " + std::to_string(index) + ", chip " + chip_name(board.chip) + "\n";
  out += "# " + prefix + "/board.txt\n";
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (i == kInfoFieldCount) {
      out += "# " + prefix + "/dataflash.bin (" + std::to_string(v.image_size) + " bytes)\n";
    }
    out += line(kFields[i].key, value_of(board.info, id, kFields[i].field, 0),
                comment_for(board.info, id, kFields[i].field, 0));
  }
  for (size_t p = 0; p < dflash::kPortCount; ++p) {
    const std::string key = "port" + std::to_string(p);
    out += line(key.c_str(), value_of(board.info, id, Field::kPort, p),
                comment_for(board.info, id, Field::kPort, p));
  }

  // Read-only parts of the image, for reference.
  std::span<const uint8_t> s(board.image);
  const dflash::ConfigFields& f = *v.fields;
  auto u8 = [&](size_t field) -> unsigned {
    return field == dflash::ConfigFields::kNone ? 0u : s[v.config_offset + field];
  };
  auto u16 = [&](size_t field) -> unsigned {
    return field == dflash::ConfigFields::kNone ? 0u : load_le16(s, v.config_offset + field);
  };
  char buf[256];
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

std::string board_field_keys() {
  std::string out;
  for (const FieldDescriptor& entry : kFields) out += std::string(entry.key) + " ";
  return out + "port0..port15";
}

}  // namespace kvx::sim
