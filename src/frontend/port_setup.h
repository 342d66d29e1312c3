#pragma once

namespace kvx {

/// Installs the driver port that KVX_PORT names (kept for the rest of the process). false, with
/// the reason on standard error, when the setting is malformed: no board is touched then.
[[nodiscard]] bool install_port_from_setting();

}  // namespace kvx
