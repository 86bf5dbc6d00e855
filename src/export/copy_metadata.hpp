#pragma once
// Copying a source image's metadata into an exported file with ExifTool. Blocking; any thread.
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/result.hpp"
#include "metadata/exiftool_runner.hpp"

namespace velmora::exports {

// ExifTool -TagsFromFile <source> -all:all -IPTC:CodedCharacterSet=UTF8 -TagsFromFile @
// -ExifIFD:ExifImageWidth<File:ImageWidth -ExifIFD:ExifImageHeight<File:ImageHeight
// -overwrite_original -q <written>: the copied IPTC text is written as UTF-8 and marked so, and
// the written file records its own pixel size, not the source's. ExifTool reads "%" codes in the
// source name as a pattern naming another file, so a source whose path holds "%" is reached
// through a link with a plain name instead. With `limit`, a copy that takes longer is stopped and
// fails.
[[nodiscard]] Status copy_metadata_tags(metadata::ExifTool& exiftool, std::filesystem::path const& source,
    std::filesystem::path const& written, std::optional<std::chrono::milliseconds> limit = std::nullopt);

} // namespace velmora::exports
