#pragma once
// The orientation a DNG asks viewers to apply (EXIF values 1-8), read from its first image
// directory. The embedded preview is stored unrotated, so an output made from it without the
// DNG's metadata must be turned by this. Any thread.
#include <filesystem>

namespace velmora::exports {

// 1 (as stored) when the file cannot be read or carries no valid orientation.
[[nodiscard]] int dng_orientation(std::filesystem::path const& dng);

} // namespace velmora::exports
