#pragma once
// How many pixels an image may have before the program will decode it, and the size a JPEG, PNG,
// WebP or TIFF header claims, read without decoding anything. A file of a few hundred bytes can
// claim 65,500 × 65,500 pixels (17 GB once decoded), so every decode (export, upload scaling, the
// previews the web view decodes) checks the claim first. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/read_file.hpp"

namespace velmora::local_files {

struct PixelSize {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(PixelSize const&) const = default;
};

// 2^28 pixels (16,384 × 16,384, a gigabyte as 8-bit RGBA): above every camera's photo, its
// pixel-shift composites of 240 megapixels included.
inline constexpr std::uint64_t max_decoded_pixels = std::uint64_t { 1 } << 28;

[[nodiscard]] constexpr bool exceeds_pixel_limit(PixelSize size)
{
    return std::uint64_t { size.width } * size.height > max_decoded_pixels;
}

// "6000 × 4000", as the refusals name an image's size.
[[nodiscard]] std::string pixel_size_text(PixelSize size);

// Up to `length` bytes from `offset` (fewer at the end of the data, none past it).
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// Reads an open file with positioned reads (never moving its offset), never past the size it had
// when it was opened. The file must outlive the reader.
[[nodiscard]] ReadAt reader_of(RegularFile const& file);
// Reads bytes in memory, which must outlive the reader.
[[nodiscard]] ReadAt reader_of(std::string const& bytes);

// The width and height the header of a JPEG (its first frame header), PNG (IHDR), WebP (VP8,
// VP8L or VP8X) or TIFF (its first image directory, BigTIFF included) claims; nothing when the
// data starts as none of them or its header is cut short or malformed. Reads only the header's
// segments, never the pixel data.
[[nodiscard]] std::optional<PixelSize> claimed_pixel_size(ReadAt const& read);

} // namespace velmora::local_files
