/*
 * Tells whether an export destination is a folder now, or why it is not, using stat alone. An
 * existing folder is Online, any other existing entry is Missing, and a stat error other than
 * absence is Offline. For an absent path below a volume root, the nearest existing folder above it
 * decides.
 */
#include "export/destination_state.hpp"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace velmora::exports {
namespace {

std::optional<dev_t> device_of(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// The root of `roots` that `path` lies below, if any.
std::optional<std::filesystem::path> root_above(std::filesystem::path const& path, std::span<char const* const> roots)
{
    for (auto const* root : roots) {
        auto relative = path.lexically_relative(root);
        // Skips roots that the path equals or lies outside, whose relative forms are "." or begin
        // with "..".
        if (!relative.empty() && *relative.begin() != ".." && relative != ".")
            return std::filesystem::path(root);
    }
    return std::nullopt;
}

} // namespace

DestinationState destination_state(std::filesystem::path const& path, std::span<char const* const> roots)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? DestinationState::Online : DestinationState::Missing;
    if (errno != ENOENT && errno != ENOTDIR)
        return DestinationState::Offline;
    auto const absolute = path.lexically_normal();
    auto const root = root_above(absolute, roots);
    if (!root)
        return DestinationState::Missing;
    auto const root_device = device_of(*root);
    // Stops before the root itself, so reaching it means the volume folder is gone and the path is
    // Offline.
    for (auto folder = absolute.parent_path(); folder != *root && folder.has_relative_path(); folder = folder.parent_path()) {
        auto device = device_of(folder);
        if (device)
            return device == root_device ? DestinationState::Offline : DestinationState::Missing;
    }
    return DestinationState::Offline;
}

} // namespace velmora::exports
