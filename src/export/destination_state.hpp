#pragma once
// Whether an export destination can be written to now, and when not, whether its folder is
// simply not there or the volume that holds it is: the export view says "does not exist" for
// the one and asks to mount the volume for the other. Reads the file system only; any thread.
#include <filesystem>
#include <span>

namespace velmora::exports {

enum class DestinationState {
    Online,  // an existing folder (links followed)
    Missing, // no folder at the path (nothing, or a file), on a volume that is there
    Offline, // the volume that would hold it is not mounted, or cannot be reached
};

// Where removable and network volumes are mounted on this system: a path below one of them
// whose volume folder is not a mounted file system belongs to a volume that is not there.
inline constexpr char const* volume_roots[] = { "/media", "/run/media", "/mnt", "/Volumes" };

// The state of `path`. A path below one of `roots` that does not exist is Offline when the
// nearest folder above it that does exist lies on the same file system as that root (the volume
// folder is missing, or is an empty mount point), else Missing. A path that cannot be looked at
// for another reason than its absence (a dead network mount, no permission) is Offline.
[[nodiscard]] DestinationState destination_state(std::filesystem::path const& path, std::span<char const* const> roots = volume_roots);

} // namespace velmora::exports
