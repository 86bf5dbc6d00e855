#pragma once
// The zone rules the web view's JavaScript engine uses. The system ICU's built-in zone data is
// older than the system's tzdata; the build writes current rules into "icu-zoneinfo" beside the
// program, and ICU reads them from the folder named by ICU_TIMEZONE_FILES_DIR. The variable is
// set once at start-up, before any thread exists, and the web process inherits it; its sandbox
// must also be given the folder. A variable the user set is left alone.
#include <filesystem>
#include <optional>

namespace velmora::shell {

// The "icu-zoneinfo" folder beside the running program when it holds zoneinfo64.res.
[[nodiscard]] std::optional<std::filesystem::path> shipped_zone_rules_folder();

// Points ICU_TIMEZONE_FILES_DIR at the shipped folder unless it is already set; returns the folder
// the web process will read (the user's or ours), or nothing. Main thread, before other threads start.
std::optional<std::filesystem::path> use_shipped_zone_rules();

} // namespace velmora::shell
