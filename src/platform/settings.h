#pragma once

namespace kvx {

/// The name of the one setting the platform layer reads: which driver port the tool talks to.
inline constexpr const char* kPortSetting = "KVX_PORT";

/// Value of a platform setting (an environment variable), or nullptr when it is not set.
const char* platform_setting(const char* name);

}  // namespace kvx
