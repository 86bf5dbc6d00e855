#pragma once
// What a JPEG file holds, read from its structure without decoding anything: its first picture,
// from its start marker through its segments and scans to the end marker after its last scan,
// and the further pictures its multi-picture index (an APP2 "MPF" segment) names, such as a gain
// map, a camera's own preview or the second picture of a stereo pair, each as far as its own frame
// header makes it a picture, but never of more pixels than the first picture. Everything else a
// file may carry lies outside its pictures: a phone's motion photo video, a maker's trailer,
// padding, or gigabytes of nothing. An unresized JPEG passes through byte for byte, so what lies
// outside its pictures is what a copy would carry beyond the photo. Any thread; nothing is shared
// between calls.
#include <cstdint>

#include "local_files/image_size.hpp"

namespace velmora::exports {

// The most a JPEG may carry outside its pictures and still be read or copied. A phone's motion
// photo video (a few seconds, a few megabytes, after the picture) and a maker's trailer or padding
// fit many times over. Such a video is counted here rather than trusted where the photo's XMP
// says it is (Container:Directory items, GCamera:MicroVideoOffset): those numbers are the file's
// own, and would make any tail, however long, a "video".
inline constexpr std::uint64_t max_bytes_outside_pictures = 64 * 1024 * 1024;

// What a picture may take for each pixel its frame header claims, well over twice the most a
// picture takes (about 3 bytes a pixel: quality 100, no chroma subsampling, noise). A whole file
// is held to it by its first picture's pixels (render_image.hpp), and a picture the index names
// by its own, counted as no more than the first picture's: a name is the file's own word, and a
// few bytes that start a "picture" would otherwise make any tail after them one.
inline constexpr std::uint64_t max_jpeg_bytes_per_pixel = 8;

// How many of the `size` bytes that `read` gives lie outside the JPEG's pictures. The markers are
// found as libjpeg finds them (past fill bytes, stray bytes between segments, stuffed bytes and
// restart markers in a scan's data); the pictures' bytes are read in blocks, the bytes after
// them never. A picture whose structure breaks off (no end marker, a segment running past the
// data, a second start marker) counts only up to its last whole segment, so the data it cannot
// account for counts as outside. A picture the index names counts when it lies inside the data
// after the pictures before it, starts as a JPEG whose header tells its size as the first
// picture's must (a frame header before its first scan, read within max_bytes_outside_pictures of
// its start), and reaches its own end marker within max_jpeg_bytes_per_pixel of each pixel that
// frame claims, counting no more pixels than the first picture's frame claims; a name that does
// not is ignored, its bytes outside, and nothing is read past that bound. Data that does not
// start as a JPEG lies outside whole.
[[nodiscard]] std::uint64_t bytes_outside_pictures(local_files::ReadAt const& read, std::uint64_t size);

} // namespace velmora::exports
