#pragma once
// ExifTool opens the files it is given by name, following links and waiting on FIFOs. A library
// photo can have been swapped for a link (to /dev/zero, to a file outside the library), a FIFO or
// a device since the scan, which refuses them all: each path is checked right before it is
// handed over. Any thread.
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace velmora::metadata {

// Whether the path is a regular file now (links not followed, FIFOs not waited on). Fails with
// the file's name and the reason: "IMG_1.jpg: It is a symbolic link, not a file".
[[nodiscard]] Status check_photo_file(std::filesystem::path const& path);

} // namespace velmora::metadata
