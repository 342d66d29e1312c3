#pragma once

#include <array>
#include <cstdint>

#include "platform/console.h"
#include "protocol/netuser_payload.h"
#include "protocol/record_list.h"

// What the network function's user commands did. No secret is kept: not the password, not its
// digest, not the key.

namespace kvx {

struct NetUserRecord {
  static constexpr const char* kKind = "network_user";
  enum class Operation : uint8_t { kLogin, kChangeUser, kChangePassword };
  Operation operation = Operation::kLogin;
  std::array<uint8_t, kNetNameWidth> user{};  // the user name as sent
};

/// Nothing: the board's acceptance shows as the command's completion line.
void print_text(Console& console, const NetUserRecord& r);

/// The network user's record: its document writer is in frontend/monitor_json.cc.
using NetUserRecords = RecordList<NetUserRecord>;

}  // namespace kvx
