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

} // namespace velmora::exports::test_images
