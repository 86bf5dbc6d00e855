#include "common/app_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace velmora {
namespace {

Result<std::filesystem::path> xdg_dir(char const* variable, char const* home_relative)
{
    if (char const* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return std::filesystem::path(value);
    if (char const* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / home_relative;
    return fail(std::string("neither ") + variable + " nor HOME is an absolute path");
}

} // namespace

Result<std::filesystem::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> app_data_dir()
{
    auto base = user_data_dir();
    if (!base)
        return fail("Failed to resolve app data directory: " + base.error());
    auto dir = *base / app_identifier;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return fail("Failed to create app data directory: " + error.message());
    return dir;
}

} // namespace velmora
