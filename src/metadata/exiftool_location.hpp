#pragma once
// Where ExifTool is found: the copy shipped under the program's resource directory first, then the
// same place under the development resource folder fixed at build time, and the search path only
// when VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL is exactly "1". Looked up afresh for every operation;
// nothing is cached. Any thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "metadata/exiftool_runner.hpp"

namespace velmora::metadata {

// What a lookup looks at; `locate_exiftool_here()` fills it from this process.
struct ExifToolSearch {
    std::optional<std::filesystem::path> resource_dir; // none when the program's folder is unknown
    std::filesystem::path development_resource_dir;
    std::optional<std::string> allow_system; // the variable's raw value, when set
};

// "bin/exiftool/<platform>/exiftool": where the program sits below a resource directory.
[[nodiscard]] std::filesystem::path shipped_exiftool_relative_path();

// The program's resource directory: "resources" beside the running executable.
[[nodiscard]] std::optional<std::filesystem::path> program_resource_dir();

// The first candidate that is an existing regular file (links followed); else "exiftool" when
// allowed; else the "Bundled ExifTool is not available" text.
[[nodiscard]] Result<std::filesystem::path> resolve_exiftool_path(ExifToolSearch const& search);

// The search of this process: its resource directory, the build's development folder and the
// current value of VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL.
[[nodiscard]] ExifToolSearch exiftool_search_of_this_process();

// ExifTool as this process finds it, looked up afresh for every operation; the program found is
// run by its long-lived server (see exiftool_server.hpp).
[[nodiscard]] Result<std::unique_ptr<ExifTool>> locate_exiftool();

} // namespace velmora::metadata
