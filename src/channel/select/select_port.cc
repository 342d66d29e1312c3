#include "channel/select/select_port.h"

#include <string_view>
#include <vector>

#include "channel/remote/remote_port.h"
#include "channel/select/host_port.h"
#include "channel/sim/sim_port.h"
#include "platform/settings.h"

namespace kvx {

namespace {

constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kRemotePrefix = "remote:";
constexpr uint32_t kMostPauseMs = 60000;
constexpr uint32_t kMostTimeoutSeconds = 3600;

std::string refuse(const std::string& why) {
  return std::string(kPortSetting) + ": " + why;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Decimal only, no sign, within 1..max.
bool parse_count(std::string_view text, uint32_t max, uint32_t* value) {
  if (!all_digits(text) || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) v = v * 10 + static_cast<unsigned>(c - '0');
  if (v < 1 || v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Splits "HEAD,opt,opt" into the head and its options.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// Whether option `i` repeats an earlier one.
bool repeated(const std::vector<std::string_view>& parts, size_t i) {
  std::string_view name = parts[i].substr(0, parts[i].find('='));
  for (size_t j = 1; j < i; ++j) {
    if (parts[j].substr(0, parts[j].find('=')) == name) return true;
  }
  return false;
}

// Built by appending: g++ 12 at -O3 warns falsely on "'" + std::string(...).
std::string quote(std::string_view text) {
  std::string quoted = "'";
  quoted.append(text).append("'");
  return quoted;
}

// Options both ports of the virtual board take. True when `opt` was one of them (`error` set when
// its value is bad).
bool timing_option(std::string_view opt, const std::string& quoted, PortTiming* timing,
                   std::string* error) {
  uint32_t ms = 0;
  if (opt == "fast") {
    timing->fast = true;
  } else if (opt == "no-exchange-lock") {
    timing->exchange_lock = false;
  } else if (opt.substr(0, 6) == "pause=") {
    if (opt.substr(6) == "0") {
      ms = 0;
    } else if (!parse_count(opt.substr(6), kMostPauseMs, &ms)) {
      *error = refuse("pause must be 0 to " + std::to_string(kMostPauseMs) + " in " + quoted);
      return true;
    }
    timing->pause_ms = static_cast<int32_t>(ms);
  } else {
    return false;
  }
  return true;
}

// The rules of every option list after a port's head: no option empty, none twice (by name, so
// "chip=m054,chip=m487" is a repeat), none unknown. `own` takes the port's own options; the
// timing options both ports take come after it. Each returns false for an option it does not
// know and sets `error` for one whose value is bad. Empty when every option was taken.
template <typename OwnOption>
std::string read_options(const std::vector<std::string_view>& parts, const std::string& quoted,
                         PortTiming* timing, OwnOption own) {
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view opt = parts[i];
    const std::string named = quote(opt);
    if (opt.empty()) return refuse("empty option in " + quoted);
    if (repeated(parts, i)) return refuse("repeated option " + named + " in " + quoted);
    std::string error;
    if (!own(opt, &error) && !timing_option(opt, quoted, timing, &error)) {
      return refuse("unknown option " + named + " in " + quoted);
    }
    if (!error.empty()) return error;
  }
  return "";
}

PortSelection select_sim(Console& console, std::string_view value, std::string_view rest) {
  const std::string quoted = quote(value);
  std::vector<std::string_view> parts = split_commas(rest);
  if (parts[0].empty()) return {nullptr, refuse("missing directory in " + quoted)};
  SimPortOptions options;
  options.console = &console;
  options.dir = std::string(parts[0]);
  const auto own = [&](std::string_view opt, std::string* error) {
    if (opt.substr(0, 7) == "boards=") {
      if (!parse_count(opt.substr(7), kMaxBoards, &options.boards)) {
        *error = refuse("boards must be 1 to " + std::to_string(kMaxBoards) + " in " + quoted);
      }
    } else if (opt.substr(0, 5) == "chip=") {
      const std::string_view chip = opt.substr(5);
      if (chip != "m054" && chip != "m487") {
        *error = refuse("chip must be m054 or m487 in " + quoted);
      }
      options.chip_given = true;
      options.m487 = chip == "m487";
    } else if (opt == "legacy") {
      options.legacy = true;
    } else {
      return false;
    }
    return true;
  };
  if (std::string error = read_options(parts, quoted, &options.timing, own); !error.empty()) {
    return {nullptr, error};
  }
  // A set that exists already settles its chip and board count: naming others is a mistake in
  // the setting, refused before any board is touched.
  auto port = std::make_unique<SimPort>(std::move(options));
  if (std::string error; !port->fits_stored_set(&error)) {
    return {nullptr, refuse(error + " in " + quoted)};
  }
  return {std::move(port), ""};
}

PortSelection select_remote(Console& console, std::string_view value, std::string_view rest) {
  const std::string quoted = quote(value);
  std::vector<std::string_view> parts = split_commas(rest);
  std::string_view where = parts[0];
  if (where.empty()) return {nullptr, refuse("missing socket path or HOST:PORT in " + quoted)};
  RemotePortOptions options;
  const auto own = [&](std::string_view opt, std::string* error) {
    if (opt.substr(0, 8) != "timeout=") return false;
    uint32_t seconds = 0;
    if (!parse_count(opt.substr(8), kMostTimeoutSeconds, &seconds)) {
      *error =
          refuse("timeout must be 1 to " + std::to_string(kMostTimeoutSeconds) + " in " + quoted);
    }
    options.timeout_ms = seconds * 1000;
    return true;
  };
  if (std::string error = read_options(parts, quoted, &options.timing, own); !error.empty()) {
    return {nullptr, error};
  }
  const size_t colon = where.rfind(':');
  if (colon != std::string_view::npos && all_digits(where.substr(colon + 1))) {
    uint32_t port = 0;
    if (!parse_count(where.substr(colon + 1), 65535, &port)) {
      return {nullptr, refuse("port must be 1 to 65535 in " + quoted)};
    }
    std::string_view host = where.substr(0, colon);
    // An IPv6 address goes in brackets; without them its last group could be taken for the port.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) return {nullptr, refuse("missing host in " + quoted)};
    options.host = std::string(host);
    options.port = static_cast<uint16_t>(port);
  } else if (!kUnixSockets) {
    return {nullptr,
            refuse("Unix sockets are not supported on this system; use HOST:PORT in " + quoted)};
  } else {
    options.unix_path = std::string(where);
  }
  return {std::make_unique<RemotePort>(std::move(options), console), ""};
}

// Options of the virtual board's ports given without a port: meant for the driver, which takes
// none. Its pauses and its exchange lock are what keep a real MCU in step.
bool refuse_driver_options(std::string_view text, std::string* error) {
  std::string_view first = split_commas(text)[0];
  PortTiming timing;
  std::string ignored;
  if (!timing_option(first, quote(text), &timing, &ignored)) return false;
  *error = refuse(quote(first) + " is refused for the controller driver: its pauses and its " +
                  "exchange lock keep a real MCU in step (unset KVX_PORT to use the driver)");
  return true;
}

}  // namespace

PortSelection select_port(Console& console, const char* value) {
  if (value == nullptr) return {host_driver_port(console), ""};
  std::string_view text(value);
  if (std::string error; host_driver_present() && refuse_driver_options(text, &error)) {
    return {nullptr, error};
  }
  if (text.substr(0, kSimPrefix.size()) == kSimPrefix) {
    return select_sim(console, text, text.substr(kSimPrefix.size()));
  }
  if (text.substr(0, kRemotePrefix.size()) == kRemotePrefix) {
    return select_remote(console, text, text.substr(kRemotePrefix.size()));
  }
  return {nullptr,
          refuse("unknown port " + quote(text) +
                 " (expected sim:DIR[,boards=N][,chip=m054|m487][,legacy][,fast], "
                 "remote:PATH[,fast][,timeout=S] or remote:HOST:PORT[,fast][,timeout=S])")};
}

PortSelection select_port_from_setting(Console& console) {
  return select_port(console, platform_setting(kPortSetting));
}

}  // namespace kvx
