/*
 * Finds the per-user XDG base directories and creates the program's own folders as private
 * folders. xdg_dir takes the variable when it holds an absolute path, and otherwise HOME plus a
 * relative default. app_data_dir and webview_folders build on these directories and pass each
 * folder they need to create_private_folder. That function makes any missing components with mode
 * 0700 and, when asked, tightens an existing folder that others may write into.
 */
#include "common/app_dirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/text.hpp"

namespace velmora {
namespace {

Result<std::filesystem::path> xdg_dir(char const* variable, char const* home_relative)
{
    // A relative value is ignored, not rejected: XDG_DATA_HOME="data" with HOME="/home/u" gives
    // "/home/u/.local/share".
    if (char const* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return std::filesystem::path(value);
    if (char const* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / home_relative;
    return fail(std::string("neither ") + variable + " nor HOME is an absolute path");
}

} // namespace

Result<std::filesystem::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Status create_private_folder(std::filesystem::path const& folder, ExistingFolder existing)
{
    // Component by component, as mkdir -p does, but with 0700 rather than 0777 less the umask.
    std::filesystem::path partial;
    for (auto const& component : folder) {
        partial /= component;
        // EEXIST is accepted so that components that already exist, such as "/" or the home
        // folder, pass through with their modes untouched.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(system_error_text(errno));
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return fail(system_error_text(errno));
    // This check is needed because a component that already exists as a plain file also gives
    // EEXIST in the loop above.
    if (!S_ISDIR(info.st_mode))
        return fail(system_error_text(ENOTDIR));
    bool const others_may_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Only a folder owned by the effective user with a group or other write bit set is changed, so
    // a 0755 folder stays 0755.
    if (existing == ExistingFolder::Protect && info.st_uid == ::geteuid() && others_may_write && ::chmod(folder.c_str(), 0700) != 0)
        return fail(system_error_text(errno));
    return {};
}

Result<std::filesystem::path> app_data_dir()
{
    auto base = user_data_dir();
    if (!base)
        return fail("Failed to resolve app data directory: " + base.error());
    auto dir = *base / app_identifier;
    if (auto created = create_private_folder(dir, ExistingFolder::Protect); !created)
        return fail("Failed to create app data directory: " + created.error());
    return dir;
}

Result<WebViewFolders> webview_folders()
{
    auto data = app_data_dir();
    if (!data)
        return fail(data.error());
    auto cache_base = user_cache_dir();
    if (!cache_base)
        return fail(cache_base.error());
    auto const cache_app = *cache_base / app_identifier;
    WebViewFolders folders { *data / "webview", cache_app / "webview" };
    // cache_app is listed on its own so Protect tightens it if it already exists; as a mere parent
    // of folders.cache it would only be created, never tightened.
    for (auto const& folder : { cache_app, folders.data, folders.cache }) {
        if (auto created = create_private_folder(folder, ExistingFolder::Protect); !created)
            return fail(created.error());
    }
    return folders;
}

} // namespace velmora
