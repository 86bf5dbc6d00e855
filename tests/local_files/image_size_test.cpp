#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "local_files/image_size.hpp"

namespace velmora::local_files {
namespace {

std::string big_endian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

std::string little_endian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// The header of a JPEG up to its first scan: a frame header of `frame_marker` (0xC0 baseline,
// 0xC2 progressive) with one component per sampling byte (0x22 for 2 × 2, 0x11 for 1 × 1), then
// a scan header naming `scan_components` of them. Nothing after: only the header is read.
std::string jpeg_header(unsigned char frame_marker, std::uint32_t width, std::uint32_t height, std::vector<unsigned char> sampling,
    unsigned scan_components, unsigned precision = 8)
{
    std::string frame { static_cast<char>(precision) };
    frame += big_endian(height, 2) + big_endian(width, 2) + static_cast<char>(sampling.size());
    for (std::size_t component = 0; component < sampling.size(); ++component)
        frame += std::string { static_cast<char>(component + 1), static_cast<char>(sampling[component]), 0 };
    std::string scan { static_cast<char>(scan_components) };
    for (unsigned component = 0; component < scan_components; ++component)
        scan += std::string { static_cast<char>(component + 1), 0 };
    scan += std::string { 0, 63, 0 };
    std::string comment = "made by hand";
    return std::string("\xFF\xD8") + "\xFF\xFE" + big_endian(2 + comment.size(), 2) + comment + "\xFF" + static_cast<char>(frame_marker)
        + big_endian(2 + frame.size(), 2) + frame + "\xFF\xDA" + big_endian(2 + scan.size(), 2) + scan;
}

std::string png_header(std::uint32_t width, std::uint32_t height, int depth, int colour_type)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + big_endian(13, 4) + "IHDR" + big_endian(width, 4) + big_endian(height, 4)
        + static_cast<char>(depth) + static_cast<char>(colour_type) + std::string(7, '\0');
}

// A little-endian TIFF whose first directory gives the size, samples per pixel and bits per
// sample, the bits stored after the directory when they do not fit in their entry.
std::string tiff_header(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits)
{
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value) {
        value.resize(4, '\0');
        return little_endian(tag, 2) + little_endian(type, 2) + little_endian(count, 4) + value;
    };
    std::uint32_t const directory = 8;
    std::uint32_t const after = directory + 2 + 4 * 12 + 4;
    std::string bits_list;
    for (int sample = 0; sample < samples; ++sample)
        bits_list += little_endian(bits, 2);
    auto const bits_value = bits_list.size() <= 4 ? bits_list : little_endian(after, 4);
    return std::string("II*\0", 4) + little_endian(directory, 4) + little_endian(4, 2) + entry(256, 4, 1, little_endian(width, 4))
        + entry(257, 4, 1, little_endian(height, 4)) + entry(258, 3, samples, bits_value) + entry(277, 3, 1, little_endian(samples, 2))
        + little_endian(0, 4) + (bits_list.size() <= 4 ? "" : bits_list);
}

std::string webp_header(std::uint32_t width, std::uint32_t height)
{
    return "RIFF" + little_endian(22, 4) + "WEBPVP8X" + little_endian(10, 4) + std::string(4, '\0') + little_endian(width - 1, 3)
        + little_endian(height - 1, 3);
}

// A header is read for what a decode of it would hold, and every road refuses by one rule: more
// pixels than the limit, more bytes (pixels × bands × bytes per sample) than the budget, or, for
// a JPEG of several scans, more coefficients than the budget whatever the shrink on load.
TEST(ImageHeader, ClaimsAreReadAndHeldAgainstTheDecodeLimits)
{
    struct Case {
        char const* what;
        std::string bytes;
        ImageHeader expected;
        bool too_large;
    };
    std::uint64_t const coefficients_420 = std::uint64_t { 16000 } * 16000 * 3; // 2 bytes a luma sample, 1 of chroma
    Case const cases[] = {
        { "an 8-bit RGB JPEG at the pixel limit", jpeg_header(0xC0, 16384, 16384, { 0x22, 0x11, 0x11 }, 3), { { 16384, 16384 }, 3, 1, 0 }, false },
        { "a JPEG past the pixel limit", jpeg_header(0xC0, 65500, 65500, { 0x22, 0x11, 0x11 }, 3), { { 65500, 65500 }, 3, 1, 0 }, true },
        { "a progressive 4:2:0 JPEG keeps its coefficients within the budget",
            jpeg_header(0xC2, 16000, 16000, { 0x22, 0x11, 0x11 }, 3), { { 16000, 16000 }, 3, 1, coefficients_420 }, false },
        { "a progressive 4:4:4 JPEG of as many pixels does not",
            jpeg_header(0xC2, 16000, 16000, { 0x11, 0x11, 0x11 }, 1), { { 16000, 16000 }, 3, 1, 2 * coefficients_420 }, true },
        { "a progressive 20,000² JPEG", jpeg_header(0xC2, 20000, 20000, { 0x22, 0x11, 0x11 }, 1),
            { { 20000, 20000 }, 3, 1, std::uint64_t { 20000 } * 20000 * 3 }, true },
        { "a baseline JPEG whose components come in scans of their own",
            jpeg_header(0xC0, 16000, 16000, { 0x11, 0x11, 0x11 }, 1), { { 16000, 16000 }, 3, 1, 2 * coefficients_420 }, true },
        { "a 12-bit JPEG", jpeg_header(0xC1, 640, 480, { 0x11 }, 1, 12), { { 640, 480 }, 1, 2, 0 }, false },
        { "an 8-bit RGBA PNG at the pixel limit", png_header(16384, 16384, 8, 6), { { 16384, 16384 }, 4, 1, 0 }, false },
        { "a 16-bit RGBA PNG of as many pixels", png_header(16384, 16384, 16, 6), { { 16384, 16384 }, 4, 2, 0 }, true },
        { "a 16-bit grey PNG", png_header(16384, 16384, 16, 0), { { 16384, 16384 }, 1, 2, 0 }, false },
        { "an 8-bit RGB TIFF at the pixel limit", tiff_header(16384, 16384, 3, 8), { { 16384, 16384 }, 3, 1, 0 }, false },
        { "a TIFF of four 32-bit floating-point samples", tiff_header(16384, 16384, 4, 32), { { 16384, 16384 }, 4, 4, 0 }, true },
        { "a TIFF of two 16-bit samples, listed in their entry", tiff_header(8192, 8192, 2, 16), { { 8192, 8192 }, 2, 2, 0 }, false },
        { "a WebP at the pixel limit", webp_header(16384, 16384), { { 16384, 16384 }, 4, 1, 0 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = read_image_header(reader_of(c.bytes));
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, c.expected);
        EXPECT_EQ(exceeds_decode_limits(*header), c.too_large);
    }
    EXPECT_FALSE(read_image_header(reader_of(std::string("GIF89a"))));
    EXPECT_FALSE(read_image_header(reader_of(std::string("\xFF\xD8\xFF\xDA\x00\x08", 6)))) << "a scan before any frame header";
}

} // namespace
} // namespace velmora::local_files
