#pragma once

namespace kvx {

/// Which driver port the tool talks to.
inline constexpr const char* kPortSetting = "KVX_PORT";

/// The network function's account used by the secure session, and its defaults.
inline constexpr const char* kNetUserSetting = "KVX_NET_USER";
inline constexpr const char* kNetKeySetting = "KVX_NET_KEY";
inline constexpr const char* kDefaultNetUser = "kv0";
inline constexpr const char* kDefaultNetKey = "583104";

/// Value of a platform setting (an environment variable), or nullptr when it is not set.
const char* platform_setting(const char* name);

/// Sets a setting for this process and the programs it starts; nullptr removes it. Tests use it to
/// stand in for the user's environment.
[[nodiscard]] bool platform_set_setting(const char* name, const char* value);

/// A setting's value, or `fallback` when it is not set.
const char* platform_setting_or(const char* name, const char* fallback);

}  // namespace kvx
