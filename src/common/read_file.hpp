#pragma once
// Reading whole files through close-on-exec descriptors, so a child the program starts meanwhile
// on another thread (ExifTool) never inherits one. Any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace velmora {

// The whole file, or nothing when it does not exist. Fails with the system's text
// ("Permission denied", "Is a directory", ...).
[[nodiscard]] Result<std::optional<std::string>> read_file_if_present(std::filesystem::path const& path);

// The whole file; a missing file fails like any other ("No such file or directory").
[[nodiscard]] Result<std::string> read_whole_file(std::filesystem::path const& path);

} // namespace velmora
