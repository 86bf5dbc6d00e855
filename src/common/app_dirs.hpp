#pragma once
// Where the program keeps its own files. Worked out on every use from the XDG variables, so tests
// point a whole run elsewhere by setting XDG_DATA_HOME / XDG_CONFIG_HOME / XDG_CACHE_HOME. The
// program's own folders are private (mode 0700) whatever the umask, so no other user can look
// into them or swap what they hold. Any thread.
#include <filesystem>

#include "common/result.hpp"

namespace velmora {

inline constexpr char const* app_identifier = "com.velmora.desktop";

// The per-user data directory ($XDG_DATA_HOME, else ~/.local/share). Fails with a cause when
// neither it nor HOME is set to an absolute path.
[[nodiscard]] Result<std::filesystem::path> user_data_dir();

// The per-user configuration directory ($XDG_CONFIG_HOME, else ~/.config).
[[nodiscard]] Result<std::filesystem::path> user_config_dir();

// The per-user cache directory ($XDG_CACHE_HOME, else ~/.cache).
[[nodiscard]] Result<std::filesystem::path> user_cache_dir();

// What becomes of a folder that exists already. `Protect`: one of the program's own folders; when
// it is this user's and others may write into it (made under a loose umask by an earlier run), it
// is set to 0700, and otherwise it keeps the mode the user gave it. `Keep`: the user's own
// folder, such as a base directory, whose mode is theirs.
enum class ExistingFolder { Protect, Keep };

// Creates `folder` and each missing parent with mode 0700. Fails with the system's text.
[[nodiscard]] Status create_private_folder(std::filesystem::path const& folder, ExistingFolder existing);

// The application data directory (user data dir + app identifier), created private with any
// missing parents. Errors: "Failed to resolve app data directory: " / "Failed to create app data
// directory: " followed by the cause; every state file of the program lives here.
[[nodiscard]] Result<std::filesystem::path> app_data_dir();

// The web view's folders, both created private: its storage and cookies ("webview" in the
// application data directory) and its cache ("<app identifier>/webview" in the cache directory).
struct WebViewFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};
[[nodiscard]] Result<WebViewFolders> webview_folders();

} // namespace velmora
