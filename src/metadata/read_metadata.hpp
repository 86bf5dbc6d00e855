#pragma once
// Reading photo metadata with ExifTool: one file ("-json -n <path>") or many items in runs of at
// most 40 files (spread evenly and run side by side when the ExifTool is a pool of processes),
// each item's XMP sidecars merged over its primary's tags. The metadata objects are
// passed through as ExifTool prints them, less the keys that name the file on disk, and with each
// text cut to `max_metadata_text_bytes`. Any thread; no lock is taken here (callers look paths up
// first).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "metadata/exiftool_runner.hpp"
#include "metadata/photo_files.hpp"

namespace velmora::metadata {

inline constexpr std::size_t batch_file_limit = 40;

// The most of one text that is read: a caption or a description is far shorter, while a file can
// hold a description of 100 MB, which the page would keep and show.
inline constexpr std::size_t max_metadata_text_bytes = 64 * 1024;

// Cuts each text in `value` (at any depth) that is longer than `max_metadata_text_bytes` at the
// last whole character within it.
void cut_long_texts(Json& value);

// Removes the seven path-like keys ("SourceFile", "Directory", "FileName", ...) from an object;
// any other value is left alone.
void remove_path_like_fields(Json& value);

// The metadata object of a read: an object less its path-like keys, its texts cut (see
// cut_long_texts); the first element of a non-empty array (cleaned the same way when it is an
// object); anything else an empty object.
[[nodiscard]] Json sanitize_read_exif_metadata(Json value);

// ExifTool's tags of one file. Fails with the run's error, or "Failed to parse ExifTool output: "
// + the parser's message.
[[nodiscard]] Result<Json> read_file_metadata(ExifTool& exiftool, std::filesystem::path const& path);

struct BatchItem {
    std::string id;
    std::filesystem::path primary;
    std::vector<std::filesystem::path> sidecars;
};

// id → metadata object for the items that could be read. A run that fails, or prints something
// other than a JSON array, is run again a file at a time, so only the files at fault are left out
// (a run that exits with status 1 but still prints an array is used: ExifTool says 1 when only
// some of its files failed). Never fails.
[[nodiscard]] Json read_batch_metadata(ExifTool& exiftool, std::vector<BatchItem> const& items);

// The tags of a library photo, read through the descriptor it was checked on (see
// photo_files.hpp), so swapping the file afterwards changes nothing. Fails with the check's text,
// or as read_file_metadata.
[[nodiscard]] Result<Json> read_photo_metadata(ExifTool& exiftool, std::filesystem::path const& path);

// As read_batch_metadata, each file read through the descriptor it was checked on. An item whose
// primary fails the check is left out, as is a sidecar that fails it. Only a few runs' worth of
// files are open at a time, however many items there are.
[[nodiscard]] Json read_photos_metadata(ExifTool& exiftool, std::vector<BatchItem> const& items);

} // namespace velmora::metadata
