#include "mcp/bridge_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/app_dirs.hpp"
#include "common/text.hpp"

namespace velmora::mcp {
namespace {

std::unexpected<FolderError> folder_error(FolderStep step, std::string cause)
{
    return std::unexpected(FolderError { step, std::move(cause) });
}

// Opens `name` inside `parent`, creating it with `mode` first when missing. A symbolic link, a
// non-folder or a folder of another user is refused: nothing of ours may land in a place that
// someone else controls.
std::expected<int, FolderError> open_owned_child(int parent, char const* name, mode_t mode, std::filesystem::path const& shown)
{
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST)
        return folder_error(FolderStep::Create, "cannot create " + shown.string() + ": " + system_error_text(errno));
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return folder_error(FolderStep::Create, shown.string() + " is not a folder (a symbolic link or a file is in its place)");
        return folder_error(FolderStep::Create, "cannot open " + shown.string() + ": " + system_error_text(error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return folder_error(FolderStep::Create, shown.string() + " does not belong to this user");
    }
    return fd;
}

} // namespace

BridgeFolder::~BridgeFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<std::filesystem::path> bridge_folder_path()
{
    auto config = user_config_dir();
    if (!config)
        return std::unexpected(config.error());
    return *config / app_identifier / "mcp";
}

std::expected<BridgeFolder, FolderError> open_bridge_folder(std::filesystem::path const& folder)
{
    auto const app_folder = folder.parent_path();
    auto const config = app_folder.parent_path();
    // Missing parents are made private too, as the XDG base directories are meant to be.
    if (auto created = create_private_folder(config, ExistingFolder::Keep); !created)
        return folder_error(FolderStep::Create, "cannot create " + config.string() + ": " + created.error());
    // The configuration directory is the user's to arrange and may be a symbolic link; only the
    // two folders below it are ours.
    int config_fd = ::open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (config_fd < 0)
        return folder_error(FolderStep::Create, "cannot open " + config.string() + ": " + system_error_text(errno));
    auto app_fd = open_owned_child(config_fd, app_folder.filename().c_str(), 0700, app_folder);
    ::close(config_fd);
    if (!app_fd)
        return std::unexpected(app_fd.error());
    // Made under a loose umask by an earlier run, others could rename "mcp" away.
    struct stat app_info {};
    if (::fstat(*app_fd, &app_info) == 0 && (app_info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(*app_fd, 0700) != 0) {
        int error = errno;
        ::close(*app_fd);
        return folder_error(FolderStep::Protect, "cannot protect " + app_folder.string() + ": " + system_error_text(error));
    }
    auto mcp_fd = open_owned_child(*app_fd, folder.filename().c_str(), 0700, folder);
    ::close(*app_fd);
    if (!mcp_fd)
        return std::unexpected(mcp_fd.error());
    BridgeFolder opened(*mcp_fd, folder);
    if (::fchmod(opened.fd(), 0700) != 0)
        return folder_error(FolderStep::Protect, "cannot protect " + folder.string() + ": " + system_error_text(errno));
    return opened;
}

} // namespace velmora::mcp
