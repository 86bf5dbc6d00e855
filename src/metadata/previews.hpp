#pragma once
// The bytes the interface shows for a local image: the file itself for the types the page draws
// (JPEG, PNG, WebP), and for a DNG the JPEG preview embedded in it, as ExifTool extracts it.
// Everything is held in memory and sent as Base64, hence the 25 MiB limit. The web view decodes
// what it is sent whole, outside the decode budget this process keeps: so a file past that limit,
// one whose decode there would hold too much, and one of a type the page cannot draw (TIFF, HEIC)
// are sent as a smaller JPEG that the caller makes, under that budget. Nothing is cached between
// reads. Any thread (the reads block on disk and ExifTool).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/read_file.hpp"
#include "common/result.hpp"
#include "local_files/image_size.hpp"
#include "metadata/exiftool_runner.hpp"
#include "metadata/messages.hpp"

namespace velmora::metadata {

struct DngPreview {
    std::string bytes;    // at most about the limit asked for; see `length`
    std::uint64_t length; // the whole preview's size, also when it was not all kept
};

// The embedded JPEG of a DNG: what "exiftool -b" prints with "-PreviewImage", "-JpgFromRaw", then
// "-ThumbnailImage", the first that prints anything. One request to `exiftool` lists the three
// images with their places in the file, and the bytes are read from there; an image whose place
// the listing does not tell (or when the listing fails) is extracted by its own "-b" run, which
// keeps at most `keep_bytes` (plus one read chunk) so an absurd preview cannot fill memory; a
// preview read directly keeps nothing beyond its first bytes when longer than `keep_bytes`.
// ExifTool and the direct reads take the DNG as open_photo_file opened and checked it, whatever
// is put at its path meanwhile. Fails as that does ("x.dng: It is not a regular file"), with
// "Failed to run ExifTool: ..." when ExifTool cannot start (nothing more is tried) or
// "DNG has no embedded preview".
[[nodiscard]] Result<DngPreview> extract_dng_preview(ExifTool& exiftool, std::filesystem::path const& dng, std::size_t keep_bytes = keep_all_output);

// The most of a DNG's embedded preview that an export reads into memory. A camera's full-size
// preview of 100 megapixels takes some tens of megabytes; a strip that claims more is refused
// before more than its first bytes are read (what it holds is checked against its pixels when it
// is rendered).
inline constexpr std::uint64_t max_export_preview_bytes = 128 * 1024 * 1024;

// The embedded JPEG of a DNG as `extract_dng_preview` finds it, at most `max_bytes` of it. Fails as
// that does, or with "Embedded DNG preview is too large (N bytes, max M bytes)".
[[nodiscard]] Result<std::string> extract_dng_preview_within(ExifTool& exiftool, std::filesystem::path const& dng,
    std::uint64_t max_bytes = max_export_preview_bytes);

struct BlobData {
    std::string base64;
    std::string mime_type;
    // Set when the bytes are a smaller JPEG made here: the size of the picture they were made
    // from, as a viewer of it whole shows it (turned upright), so the page tells the photo's own
    // size, not the copy's.
    std::optional<local_files::PixelSize> shown_size {};
};

// A smaller JPEG made of a picture, and that picture's own size as shown.
struct SmallerJpeg {
    std::string bytes;
    local_files::PixelSize source_shown;
};

// Finds an ExifTool to run, or says why there is none.
using ExifToolLocator = std::function<Result<std::unique_ptr<ExifTool>>()>;

// A JPEG of an image file, a few thousand pixels at most, or why it cannot be made.
using SmallerPreview = std::function<Result<SmallerJpeg>(std::filesystem::path const&)>;
// The same of `jpeg`, the preview embedded in the DNG at `dng`.
using SmallerDngPreview = std::function<Result<SmallerJpeg>(std::filesystem::path const& dng, std::string jpeg)>;

// The most the web view may hold to decode one image sent to it whole: its pixels at 4 bytes each
// (it decodes to RGBA) and, for a JPEG of several scans, every coefficient at 2 bytes. 256 MiB: a
// 61-megapixel camera's JPEG still goes whole; a larger picture, or a progressive one of many
// megapixels in full colour, is made smaller here. The page reads its previews one after another,
// so what previews take in the web view stays near this.
inline constexpr std::uint64_t max_page_decode_bytes = std::uint64_t { 256 } * 1024 * 1024;

struct PreviewOptions {
    // The largest file or embedded preview that is sent as it is.
    std::uint64_t max_bytes = messages::max_blob_bytes;
    // Makes what is sent for a file the page should not get whole. Without it, a file past
    // max_bytes is refused as too large, one whose decode would pass max_page_decode_bytes as too
    // large to preview, and one of a type the page cannot draw is sent as it is.
    SmallerPreview smaller {};
    // The same for a DNG's embedded preview; with it, a preview of up to max_export_preview_bytes
    // is read to be made smaller.
    SmallerDngPreview smaller_dng {};
    // A JPEG (a file, a DNG's JPEG companion or its embedded preview) whose longer side passes
    // this is sent as the makers above make it: the page shows a photo at a tile's size only,
    // and its own decode of a camera's whole JPEG, after the Base64 of megabytes, holds the
    // page's thread for a second or more while clicks wait. When no smaller one can be made, it
    // goes whole as before. 0: no such limit.
    std::uint32_t largest_edge_sent = 0;
};

// The length check and the read of `read_blob_data` for a primary file: a file of a type the page
// draws up to the limit as it is, a DNG's embedded preview (the DNG itself may be any size) up to
// the limit as "image/jpeg", or, when the DNG has none, its JPEG companion as a file. A file past
// the limit (a fine 45-megapixel JPEG passes 25 MiB), one whose decode in the web view would pass
// max_page_decode_bytes, and one of a type the page cannot draw are sent as `options.smaller`
// makes them, "image/jpeg", and an embedded preview past either limit as `options.smaller_dng`
// makes it; so is a JPEG in CMYK, which the page draws without its colour profile, and a JPEG
// wider than `options.largest_edge_sent` (sent whole when no smaller one can be made). When the
// maker fails, a file or preview past the byte limit is refused as too large, and any other fails
// with the maker's text. Only regular files are read (never through a link), at most their size,
// and an image whose header claims more than the decode limits of image_size.hpp allow is refused
// ("Too large to preview: W × H") before anything else is made of it (a JPEG that is made smaller
// by what its decode shrunk on load holds, which the maker then judges with its own shrink); one
// within the byte limit is refused too when its header does not tell what it holds ("Could not
// preview image: its size could not be read from its header", or "… it is not an image the app
// can read" when its data starts as no image read here), but for a HEIF photo, whose size its
// decoder reads. ExifTool is located only for a DNG. Fails with the texts of
// messages.hpp.
[[nodiscard]] Result<BlobData> read_image_blob(std::filesystem::path const& path, ExifToolLocator const& locate_exiftool,
    std::optional<std::filesystem::path> const& jpeg_companion = std::nullopt, PreviewOptions const& options = {});

// Standard Base64 with padding, of any length.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// The length of the Base64 text of `bytes` bytes.
[[nodiscard]] constexpr std::uint64_t base64_length(std::uint64_t bytes) { return 4 * ((bytes + 2) / 3); }

// The whole file as Base64, encoded chunk by chunk as it is read: a photo is read into its Base64
// text alone, never first into a buffer of its own. At most the size the file had when it was
// opened, however it grows meanwhile. Fails with the system's text.
[[nodiscard]] Result<std::string> read_file_as_base64(RegularFile const& file);

} // namespace velmora::metadata
