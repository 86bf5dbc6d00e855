#pragma once
// Copying a source image's metadata into an exported file with ExifTool. Blocking; any thread.
#include <filesystem>

#include "common/result.hpp"
#include "metadata/exiftool_runner.hpp"

namespace velmora::exports {

// ExifTool -TagsFromFile <source> -all:all -IPTC:CodedCharacterSet=UTF8 -overwrite_original -q
// <written>: the copied IPTC text is written as UTF-8 and marked so. ExifTool reads "%"
// codes in the source name as a pattern naming another file, so a source whose path holds "%"
// is reached through a link with a plain name instead.
[[nodiscard]] Status copy_metadata_tags(metadata::ExifTool& exiftool, std::filesystem::path const& source,
    std::filesystem::path const& written);

} // namespace velmora::exports
