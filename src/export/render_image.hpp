#pragma once
// Rendering an item's pixels for export, upload and the previews made here with libvips: decoding
// by the format the file extension names (JPEG, PNG, WebP, TIFF, and HEIC for previews only —
// every other loader is blocked, so an untrusted file never reaches a PDF, SVG or ImageMagick
// loader), resizing with Lanczos-3 so the longer side
// becomes the max edge, flattening transparency over white with exact integer arithmetic, and
// baseline JPEG of quality 90 that keeps the ICC profile. Unresized JPEG files and DNG previews
// pass through byte for byte (but for a preview of one in CMYK, made in sRGB for the page), a file
// by its open descriptor rather than read whole. An image whose decode would pass the limits of
// image_size.hpp (its pixels after a JPEG's shrink on load, times its bands and sample width; a
// JPEG of several scans, or a TIFF's JPEG strips, also by their coefficients, which no shrink makes
// smaller), a JPEG or TIFF whose header does not tell that, or a JPEG far larger than its pixels
// can need or carrying far more than its pictures (jpeg_contents.hpp), is refused before anything
// is decoded, and a decode too large for memory goes to a file without a name, which no crash can
// leave behind. Every decode (the check of an unresized JPEG included) first takes what it will
// hold from the decode budget the whole process shares (decode_budget.hpp), and waits its turn when
// that is taken.
// Whether a JPEG's data is damaged is decided per decode (jpeg_data.hpp), never from libvips'
// error text, which every thread shares.
// libvips' operation cache is off, so a file rewritten by ExifTool is never read stale. Any
// thread (blocking pool).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "common/read_file.hpp"
#include "common/result.hpp"
#include "export/jpeg_contents.hpp"
#include "local_files/decode_budget.hpp"
#include "local_files/image_size.hpp"

namespace velmora::exports {

struct PreviewBytes {
    std::string bytes;
    // The DNG's own orientation (EXIF values 1-8); the preview's pixels are stored unrotated.
    int orientation = 1;
};

// Where an item's pixels come from: a file to decode, or a DNG's embedded preview.
struct ExportSource {
    std::filesystem::path primary;
    std::string stem;
    std::variant<std::filesystem::path, PreviewBytes> pixels;
};

struct RenderedImage {
    // The encoded image; empty when `unchanged` holds it.
    std::string bytes {};
    std::string extension {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Set when the bytes carry none of the source's metadata, which must then be copied in.
    bool copy_metadata = false;
    // A file that passes through unchanged: the one that was checked and decoded, still open, to
    // be copied in bounded chunks up to the size it had then (rendered_bytes, stage_export_file).
    std::shared_ptr<RegularFile> unchanged {};
    // The source's own size, turned as the output is: what a viewer of the whole source shows.
    local_files::PixelSize source_shown { 0, 0 };
};

enum class Orientation {
    // Pixels as stored; the metadata copied afterwards tells viewers how to turn them.
    AsStored,
    // Pixels turned upright, for outputs that carry no metadata (uploads). Unresized JPEG files
    // still pass through unchanged: their own metadata says how to turn them.
    Upright,
};

// What a render makes: a file for export, the bytes of an upload, or a preview the page shows
// instead of the photo itself. Only a preview may be made of a HEIC photo, which no export
// decodes.
enum class Purpose { Export, Upload, Preview };

struct RenderOptions {
    Orientation orientation = Orientation::AsStored;
    Purpose purpose = Purpose::Export;
    // What the decode's memory is taken from; tests give a budget of their own.
    local_files::DecodeBudget* budget = &local_files::process_decode_budget();
    // Set when the render is no longer wanted (the app quits): a render still waiting for its
    // share of the budget gives up.
    std::stop_token stop {};
};

// Fails with "Too large to export: W × H" for an image past the decode limits or whose decode
// would hold more than the whole decode budget, "Too large to export: N bytes for W × H" for a
// JPEG file or DNG preview past max_jpeg_bytes, "Too large to export: N bytes of the file are not
// part of its picture" for one that holds more than max_bytes_outside_pictures outside its
// pictures (each "Too large to preview: …" for a preview, "Too large to upload: …" for an
// upload), "Could not decode image for export: " ("… for preview: ") or "Could not decode DNG
// preview: " with the decoder's text (for a JPEG whose data ends early or is damaged, libjpeg's
// own) or, before anything is decoded, with "its size could not be read from its header" for a
// JPEG or TIFF whose header does not tell what its decode would hold, or with "it is not an image
// the app can read" for a JPEG, PNG, WebP or TIFF whose data starts as none of them, "Could not read image: " when the file cannot be read,
// "Could not encode JPEG: ", or "The app is quitting" when `options.stop` was set while it waited
// for its share of the decode budget.
[[nodiscard]] Result<RenderedImage> render_image(ExportSource const& source, std::optional<std::uint32_t> max_edge,
    RenderOptions const& options = {});

// The bytes of `rendered`, for what must hold them in one piece (a preview): a file
// passing through is read now, at most the size it had when it was checked. Fails with "Could not
// read image: " and the system's text.
[[nodiscard]] Result<std::string> rendered_bytes(RenderedImage const& rendered);

// Gives the memory of finished renders back to the system: the allocator keeps the freed pages
// of large decodes for the process otherwise, hundreds of megabytes after an export. For when a
// run of renders ends.
void release_render_memory();

// How many threads libvips may use inside one render now: its own count (one a core), or fewer
// while a RenderThreadsAtMost holds it lower.
[[nodiscard]] int render_threads();

// Keeps libvips' threads inside one render at `threads` at most for as long as it lives, never
// above libvips' own count. A pool rendering several images at once lowers it so the two kinds
// of threads together do not exceed the cores; a render holds the count its memory was estimated
// with. The count is process-wide: holders that overlap each keep theirs, the lowest applies, and
// libvips' own count is back once none is held, in whatever order they end. Any thread.
class RenderThreadsAtMost {
public:
    explicit RenderThreadsAtMost(int threads);
    // Holds the count there is now.
    RenderThreadsAtMost();
    RenderThreadsAtMost(RenderThreadsAtMost const&) = delete;
    RenderThreadsAtMost& operator=(RenderThreadsAtMost const&) = delete;
    ~RenderThreadsAtMost();

    // The count held, which the renders' count never exceeds while this lives.
    [[nodiscard]] int threads() const { return m_threads; }

private:
    int m_threads;
};

using local_files::PixelSize;

// The size that fits a max_edge square with the aspect ratio kept (never enlarged): the longer
// side becomes max_edge, the shorter is rounded to the nearest integer and at least 1.
[[nodiscard]] std::optional<PixelSize> resized_size(PixelSize size, std::optional<std::uint32_t> max_edge);

// The largest JPEG of `stored` pixels that is read at all, before its structure is: a picture
// takes at most about 3 bytes a pixel (quality 100, no chroma subsampling, noise), and a phone's
// file may name a second picture of as many pixels (a gain map, a multi-picture file). Twice the
// most, plus what may lie outside the pictures, is far above any camera's or phone's file. Within
// it, what the file holds outside its pictures is bounded on its own (jpeg_contents.hpp).
[[nodiscard]] constexpr std::uint64_t max_jpeg_bytes(PixelSize stored)
{
    return max_bytes_outside_pictures + max_jpeg_bytes_per_pixel * stored.width * stored.height;
}

// What one decode holds beside the program's own memory, as a render takes it from the decode
// budget before decoding. Counted against the peak memory of real renders: a progressive JPEG of
// 13,376² in full colour shrunk to 2,048 pixels held its 1.07 GB of coefficients and 134 MB of
// pixels; an 8,192² RGB PNG held its 201 MB of pixels and about 100 MB more with libvips' eight
// threads resizing, and 640 MB when encoded whole with the Huffman tables optimised.
struct DecodeShape {
    PixelSize decoded; // after a JPEG's shrink on load
    std::uint32_t bands = 3;
    std::uint32_t bytes_per_sample = 1;
    std::uint64_t coefficient_bytes = 0; // a JPEG of several scans, at any shrink
    std::uint64_t segment_bytes = 0;     // a TIFF's largest JPEG strip or tile, decoded
    std::uint32_t frame_copies = 0;      // whole pictures the loader holds beside ours
    PixelSize output;                    // what is encoded
    bool flattened = false;              // its transparency is laid over white in memory
    int threads = render_threads();      // libvips' threads that work on it at most
};

// An upper bound of what a decode of `shape` holds.
[[nodiscard]] std::uint64_t decode_memory(DecodeShape const& shape);

// Lays one 8-bit colour value with alpha over white: (c * a + 255 * (255 - a) + 127) / 255.
[[nodiscard]] constexpr std::uint8_t flatten_over_white(std::uint8_t colour, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

} // namespace velmora::exports
