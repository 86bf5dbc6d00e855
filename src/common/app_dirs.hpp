#pragma once
// Where the program keeps its own files. Worked out on every use from the XDG variables, so tests
// point a whole run elsewhere by setting XDG_DATA_HOME / XDG_CONFIG_HOME. Any thread.
#include <filesystem>

#include "common/result.hpp"

namespace velmora {

inline constexpr char const* app_identifier = "com.velmora.desktop";

// The per-user data directory ($XDG_DATA_HOME, else ~/.local/share). Fails with a cause when
// neither it nor HOME is set to an absolute path.
[[nodiscard]] Result<std::filesystem::path> user_data_dir();

// The per-user configuration directory ($XDG_CONFIG_HOME, else ~/.config).
[[nodiscard]] Result<std::filesystem::path> user_config_dir();

// The application data directory (user data dir + app identifier), created with any missing
// parents. Errors: "Failed to resolve app data directory: " / "Failed to create app data directory: "
// followed by the cause; every state file of the program lives here.
[[nodiscard]] Result<std::filesystem::path> app_data_dir();

} // namespace velmora
