#pragma once
// Small images made with libvips at test time, and ways to look at what an export wrote.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::exports::test_images {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Writes a width x height image filled with `fill` (alpha used only when `with_alpha`), in the
// format the file extension names. `orientation` other than 0 is stored as EXIF orientation.
void write_image(std::filesystem::path const& path, int width, int height, Rgba fill, bool with_alpha = false,
    int orientation = 0, bool with_icc = false);

struct Decoded {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> pixels; // 8-bit, interleaved
    bool has_icc = false;
    std::uint8_t at(int x, int y, int band) const { return pixels[(static_cast<std::size_t>(y) * width + x) * bands + band]; }
};

Decoded decode(std::string const& bytes);

// A baseline grey JPEG of width x height black pixels, encoded without holding them: about two
// bits a block, so 16,384 x 16,384 pixels take a megabyte.
std::string black_jpeg(int width, int height);

// `first` with a multi-picture index (an APP2 "MPF" segment, as cameras and phones write it) right
// after its start marker, followed by `after`. The index names the first picture and a picture at
// each of `named`, offsets into `after`.
std::string with_picture_index(std::string const& first, std::string const& after, std::vector<std::uint32_t> const& named);

// A JPEG's start marker and a scan header with no frame header before them: the start of a
// "picture" without a size, whose data may run on for any length.
std::string scan_without_frame();

// `first` with XMP naming a motion photo video of `named_length` bytes at the end of the file
// (GCamera:MotionPhoto and a Container:Directory item, as phones write it), followed by `after`.
std::string with_motion_video(std::string const& first, std::string const& after, std::uint64_t named_length);

// What an MP4 video starts with (an "ftyp" box) and an "mdat" box, `bytes` long in all.
std::string video_like(std::size_t bytes);

// The error an upload fails with where an export fails with `export_error`: its refusals say
// "upload"; every other failure is the same.
std::string as_upload_error(std::string export_error);

} // namespace velmora::exports::test_images
