#pragma once
// How much an image may hold before the program will decode it, and what a JPEG, PNG, WebP or
// TIFF header claims, read without decoding anything. A file of a few hundred bytes can claim
// 65,500 × 65,500 pixels (17 GB once decoded), a TIFF of a few hundred kilobytes 16,384² pixels of
// four 32-bit floating-point samples (4 GiB), and a progressive JPEG of 707 bytes makes libjpeg
// keep the coefficients of all its 20,000² pixels whatever it is shrunk to; so every decode
// (export, upload scaling, the previews the web view decodes) checks the claim first. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/read_file.hpp"
#include "local_files/decode_budget.hpp"

namespace velmora::local_files {

struct PixelSize {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(PixelSize const&) const = default;
};

// 2^28 pixels (16,384 × 16,384): above every camera's photo, its pixel-shift composites of 240
// megapixels included.
inline constexpr std::uint64_t max_decoded_pixels = std::uint64_t { 1 } << 28;

// What one decode may hold: as many pixels as the pixel limit, each four 8-bit samples (RGBA), a
// gibibyte. So every 8-bit photo within the pixel limit fits, while one of as many pixels with
// wider samples (16-bit, 32-bit floating point) or more bands does not.
inline constexpr std::uint64_t max_decoded_bytes = max_decoded_pixels * 4;
static_assert(max_decoded_bytes <= decode_budget_bytes, "one decode's pixels fit in what all decodes share");

// The coefficients libjpeg keeps of a JPEG of several scans may take the whole decode budget: such
// a JPEG is shrunk on load to a few megabytes of pixels, so its coefficients are nearly all it
// holds, and a progressive panorama of 268 megapixels in full colour has 1.6 GB of them. Whether
// they fit beside the rest of a decode is decided with the decode's whole estimate.
inline constexpr std::uint64_t max_coefficient_bytes = decode_budget_bytes;

[[nodiscard]] constexpr bool exceeds_pixel_limit(PixelSize size)
{
    return std::uint64_t { size.width } * size.height > max_decoded_pixels;
}

// An image as a decode would hold it.
struct ImageHeader {
    PixelSize size;
    std::uint32_t bands = 1;
    std::uint32_t bytes_per_sample = 1;
    // A JPEG whose picture comes in several scans (progressive, or its components in scans of
    // their own) is decoded from every coefficient of the whole image, kept by libjpeg at 2 bytes
    // each whatever the image is shrunk to on load; 0 for every other image.
    std::uint64_t coefficient_bytes = 0;
    // A TIFF compressed as JPEG: the decoded pixels of its largest strip or tile. libtiff decodes
    // such a segment whole, so the loader holds it beside the image it hands on, however the
    // image is read; 0 for every other image.
    std::uint64_t segment_bytes = 0;
    bool operator==(ImageHeader const&) const = default;
};

// True when decoding `image` would take more pixels than max_decoded_pixels, more bytes (pixels ×
// bands × bytes per sample) than max_decoded_bytes, or more coefficients of a JPEG of several
// scans than max_coefficient_bytes. The one rule every road applies before it decodes.
[[nodiscard]] bool exceeds_decode_limits(ImageHeader const& image);

// The most libjpeg shrinks a JPEG on load, to an eighth of each side.
inline constexpr std::uint32_t most_jpeg_shrink = 8;

// `image` as its decode at 1/`shrink` of each side holds it: each side rounded up, as libjpeg
// rounds it; what is kept whatever the shrink (a JPEG's coefficients, a TIFF's strips) stays.
[[nodiscard]] ImageHeader shrunk_on_load(ImageHeader image, std::uint32_t shrink);

// "6000 × 4000", as the refusals name an image's size.
[[nodiscard]] std::string pixel_size_text(PixelSize size);

// Up to `length` bytes from `offset` (fewer at the end of the data, none past it).
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// Reads an open file with positioned reads (never moving its offset), never past the size it had
// when it was opened. The file must outlive the reader.
[[nodiscard]] ReadAt reader_of(RegularFile const& file);
// Reads bytes in memory, which must outlive the reader.
[[nodiscard]] ReadAt reader_of(std::string const& bytes);

// The size, bands and sample width the header of a JPEG, PNG (IHDR), WebP (VP8, VP8L or VP8X;
// always 4 bands) or TIFF (its first image directory, BigTIFF included) claims, what libjpeg keeps
// of a JPEG of several scans, and the largest strip or tile of a TIFF compressed as JPEG as it is
// decoded. A JPEG's marker chain is read as libjpeg reads it, however many fill bytes, stray
// bytes and segments come before its first scan, bounded only by the data;
// its frame header gives the size and its first scan header tells a picture of several scans. A
// TIFF compressed as JPEG counts the strip or tile whose own stream keeps the most. Nothing when
// the data starts as none of them, or when its header is cut short or malformed, or its size is
// not to be learned before decoding (a JPEG without a frame header before its first scan, a
// JPEG-compressed TIFF with a strip that holds no JPEG header or with more strips than are
// checked): a caller that would decode it refuses it. Reads headers only, a block at a time,
// skipping the bodies of segments and never reading pixel data.
[[nodiscard]] std::optional<ImageHeader> read_image_header(ReadAt const& read);

// Whether the data starts as one of the images read_image_header reads: a file that does not (a
// text, a video, an image of a kind not read here, named as a photo) is no image the program can
// read, told apart from one whose header is damaged.
[[nodiscard]] bool starts_as_image(ReadAt const& read);

} // namespace velmora::local_files
