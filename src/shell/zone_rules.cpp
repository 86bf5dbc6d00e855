/*
 * Finds the ICU zone-rules folder installed beside the running executable and, unless a non-empty
 * ICU_TIMEZONE_FILES_DIR is already set, exports its path through that variable.
 * use_shipped_zone_rules relies on shipped_zone_rules_folder, which accepts the folder only when
 * zoneinfo64.res in it is a regular file.
 */
#include "shell/zone_rules.hpp"

#include <cstdlib>
#include <system_error>

namespace velmora::shell {

namespace {
constexpr char const* zone_rules_variable = "ICU_TIMEZONE_FILES_DIR";
}

std::optional<std::filesystem::path> shipped_zone_rules_folder()
{
    std::error_code error;
    // /proc/self/exe resolves to the executable's real path on Linux, so the working directory
    // does not matter; a failed read gives nothing.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    auto folder = executable.parent_path() / "icu-zoneinfo";
    if (!std::filesystem::is_regular_file(folder / "zoneinfo64.res", error))
        return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> use_shipped_zone_rules()
{
    // A non-empty value set by the user is returned as it is, and the folder is not checked.
    if (char const* chosen = std::getenv(zone_rules_variable); chosen && *chosen)
        return std::filesystem::path(chosen);
    auto folder = shipped_zone_rules_folder();
    if (!folder)
        return std::nullopt;
    // setenv before any other thread runs: nothing else reads the environment concurrently.
    if (::setenv(zone_rules_variable, folder->c_str(), 0) != 0)
        return std::nullopt;
    return folder;
}

} // namespace velmora::shell
