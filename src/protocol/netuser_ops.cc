/*
 * Runs the three network user commands through one shared path. That path takes the command's
 * argument bytes and masks the secret part of the request in traces while the exchange runs. On
 * failure it reports a line chosen by the command's row; when the board accepts, it records which
 * user the command named. A small per-command row table supplies the failure text, whether a
 * secret is carried, and the record's operation.
 */
#include "protocol/netuser_ops.h"

#include <algorithm>

#include "channel/device_channel.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "protocol/netuser_payload.h"
#include "protocol/netuser_records.h"
#include "protocol/report.h"
#include "protocol/transaction.h"

namespace kvx {

namespace {

struct NetUserRow {
  uint32_t index;
  const char* failure;
  bool carries_secret;  // the password digest, or the password block and its key
  NetUserRecord::Operation operation;
};

// Looked up by command index through row_of; the rename row carries no secret, since its payload
// is two names.
constexpr NetUserRow kRows[] = {
    {kNetUserLogin, "network login failed \n", true, NetUserRecord::Operation::kLogin},
    {kNetUserChange, "network change user name failed \n", false,
     NetUserRecord::Operation::kChangeUser},
    {kNetPwdChange, "network change password failed \n", true,
     NetUserRecord::Operation::kChangePassword},
};

// The secret's place in the request frame: after the header and the user name.
constexpr uint32_t kSecretAt = kReqPayload + kNetNameWidth;
// Checked at compile time: the masked window, which starts right after the 16-byte name, must end
// inside one request frame.
static_assert(kSecretAt + kNetSecretWidth <= kFrameBytes);

const NetUserRow& row_of(uint32_t index) {
  for (const NetUserRow& r : kRows) {
    if (r.index == index) return r;
  }
  // An index with no row falls back to the login row, taking its failure text and its masking.
  return kRows[0];
}

// Keeps the secret out of every trace for the time of one exchange.
class SecretScope {
 public:
  // For a command without a secret the window is left as it was; the destructor still zeroes both
  // fields, so no window outlives the exchange.
  SecretScope(BoardLink& link, bool secret) : link_(link) {
    if (!secret) return;
    link_.secret_from = kSecretAt;
    link_.secret_length = kNetSecretWidth;
  }
  ~SecretScope() {
    link_.secret_from = 0;
    link_.secret_length = 0;
  }
  SecretScope(const SecretScope&) = delete;
  SecretScope& operator=(const SecretScope&) = delete;

 private:
  BoardLink& link_;
};

int32_t run_netuser(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  std::span<const uint8_t> payload;
  if (!argument_bytes(board.console(), index, parameters, count, payload)) return -1;
  // Set before run_exchange so that the request's trace is masked, and cleared on every path out
  // of the function.
  SecretScope scope(board, row_of(index).carries_secret);
  CommandExchange x;
  // The lambda captures nothing, so it looks the row up again from the index it is handed.
  const StatusReport report = [](Console& console, uint32_t i, const CommandExchange&) {
    status_message(console, i, "%s", row_of(i).failure);
  };
  // A status from run_exchange ends the command with that value and no record; only an empty
  // result means the board accepted.
  if (auto done = run_exchange(board, index, payload, x, report)) return *done;
  NetUserRecord accepted{row_of(index).operation, {}};
  // The first 16 payload bytes are the user name (the current name for a rename); a shorter
  // payload leaves the rest of the record's field zero.
  const auto user = payload.first(std::min<size_t>(payload.size(), kNetNameWidth));
  std::copy(user.begin(), user.end(), accepted.user.begin());
  kvx::report(board, accepted);
  return 0;
}

}  // namespace

void print_text(Console&, const NetUserRecord&) {}

int32_t netdev_login(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count) {
  return run_netuser(board, index, parameters, count);
}

int32_t netdev_change_username(Board& board, uint32_t index, const uint8_t* parameters,
                               uint32_t count) {
  return run_netuser(board, index, parameters, count);
}

int32_t netdev_change_password(Board& board, uint32_t index, const uint8_t* parameters,
                               uint32_t count) {
  return run_netuser(board, index, parameters, count);
}

std::span<const OperationRow> netuser_operations() {
  static constexpr OperationRow kRows[] = {
      {kNetUserLogin, common<netdev_login>},
      {kNetUserChange, common<netdev_change_username>},
      {kNetPwdChange, common<netdev_change_password>},
  };
  return kRows;
}

}  // namespace kvx
