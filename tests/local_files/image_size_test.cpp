#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "local_files/image_size.hpp"
#include "support/libjpeg_header.hpp"
#include "support/photo_fixtures.hpp"

namespace velmora::local_files {
namespace {

using ::velmora::testing::jpeg_compressed_tiff;
using ::velmora::testing::libjpeg_header;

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

// `jpeg` with `padding` put right after its start marker, where libjpeg looks for the next marker.
std::string padded(std::string const& jpeg, std::string const& padding) { return jpeg.substr(0, 2) + padding + jpeg.substr(2); }

std::string repeated(std::string const& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::vector<std::string> repeated_strips(std::string const& strip, std::size_t times) { return std::vector<std::string>(times, strip); }

// An empty comment segment: a marker and a length of 2.
std::string const empty_comment("\xFF\xFE\x00\x02", 4);

// A header is read for what a decode of it would hold, and every road refuses by one rule: more
// pixels than the limit, more bytes (pixels × bands × bytes per sample) than the budget, or, for
// a JPEG of several scans, more coefficients than all decodes share whatever the shrink on load.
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
        { "a progressive 4:4:4 JPEG of as many pixels, a panorama's 1.5 GB, too",
            jpeg_header(0xC2, 16000, 16000, { 0x11, 0x11, 0x11 }, 1), { { 16000, 16000 }, 3, 1, 2 * coefficients_420 }, false },
        { "a progressive 4:4:4 20,000² JPEG does not", jpeg_header(0xC2, 20000, 20000, { 0x11, 0x11, 0x11 }, 1),
            { { 20000, 20000 }, 3, 1, std::uint64_t { 20000 } * 20000 * 6 }, true },
        { "a baseline JPEG whose components come in scans of their own",
            jpeg_header(0xC0, 20000, 20000, { 0x11, 0x11, 0x11 }, 1), { { 20000, 20000 }, 3, 1, std::uint64_t { 20000 } * 20000 * 6 }, true },
        { "a 12-bit JPEG", jpeg_header(0xC1, 640, 480, { 0x11 }, 1, 12), { { 640, 480 }, 1, 2, 0 }, false },
        { "an 8-bit RGBA PNG at the pixel limit", png_header(16384, 16384, 8, 6), { { 16384, 16384 }, 4, 1, 0 }, false },
        { "a 16-bit RGBA PNG of as many pixels", png_header(16384, 16384, 16, 6), { { 16384, 16384 }, 4, 2, 0 }, true },
        { "a 16-bit grey PNG", png_header(16384, 16384, 16, 0), { { 16384, 16384 }, 1, 2, 0 }, false },
        { "an 8-bit RGB TIFF at the pixel limit", tiff_header(16384, 16384, 3, 8), { { 16384, 16384 }, 3, 1, 0 }, false },
        { "a TIFF of four 32-bit floating-point samples", tiff_header(16384, 16384, 4, 32), { { 16384, 16384 }, 4, 4, 0 }, true },
        { "a TIFF of two 16-bit samples, listed in their entry", tiff_header(8192, 8192, 2, 16), { { 8192, 8192 }, 2, 2, 0 }, false },
        { "a WebP at the pixel limit", webp_header(16384, 16384), { { 16384, 16384 }, 4, 1, 0 }, false },
        // libjpeg skips any number of fill bytes and of segments before the frame header.
        { "a progressive 20,000² JPEG after 4,100 fill bytes", padded(jpeg_header(0xC2, 20000, 20000, { 0x22, 0x11, 0x11 }, 1), std::string(4100, '\xFF')),
            { { 20000, 20000 }, 3, 1, std::uint64_t { 20000 } * 20000 * 3 }, true },
        { "a progressive 20,000² JPEG after 4,100 empty comments", padded(jpeg_header(0xC2, 20000, 20000, { 0x22, 0x11, 0x11 }, 1), repeated(empty_comment, 4100)),
            { { 20000, 20000 }, 3, 1, std::uint64_t { 20000 } * 20000 * 3 }, true },
        { "a progressive JPEG after a million empty comments", padded(jpeg_header(0xC2, 640, 480, { 0x11 }, 1), repeated(empty_comment, 1'000'000)),
            { { 640, 480 }, 1, 1, std::uint64_t { 640 } * 480 * 2 }, false },
        // A TIFF compressed as JPEG keeps, while a strip or tile is decoded, what its own stream
        // needs and the decoded strip or tile: here 1.6 GB of coefficients, within what all
        // decodes share, which its decoded pixels then pass (a render refuses it by its whole
        // estimate).
        { "a TIFF whose one strip is a progressive 16,384² JPEG",
            jpeg_compressed_tiff({ 16384, 16384, { jpeg_header(0xC2, 16384, 16384, { 0x11, 0x11, 0x11 }, 1) } }),
            { { 16384, 16384 }, 3, 1, std::uint64_t { 16384 } * 16384 * 3 * 2, std::uint64_t { 16384 } * 16384 * 3 }, false },
        { "a TIFF whose one strip is a progressive 16,384² JPEG in YCbCr 4:2:0",
            jpeg_compressed_tiff({ 16384, 16384, { jpeg_header(0xC2, 16384, 16384, { 0x22, 0x11, 0x11 }, 1) } }),
            { { 16384, 16384 }, 3, 1, std::uint64_t { 16384 } * 16384 * 3, std::uint64_t { 16384 } * 16384 * 3 }, false },
        { "a TIFF of baseline JPEG strips", jpeg_compressed_tiff({ 4096, 32, repeated_strips(jpeg_header(0xC0, 4096, 16, { 0x22, 0x11, 0x11 }, 3), 2), 16 }),
            { { 4096, 32 }, 3, 1, 0, std::uint64_t { 4096 } * 16 * 3 }, false },
        { "a tiled TIFF counts the tile that keeps the most",
            jpeg_compressed_tiff({ 512, 256,
                { jpeg_header(0xC0, 256, 256, { 0x11, 0x11, 0x11 }, 3), padded(jpeg_header(0xC2, 256, 256, { 0x11, 0x11, 0x11 }, 1), std::string(100, '\xFF')) },
                0, std::pair { 256u, 256u } }),
            { { 512, 256 }, 3, 1, std::uint64_t { 256 } * 256 * 3 * 2, std::uint64_t { 256 } * 256 * 3 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = read_image_header(reader_of(c.bytes));
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, c.expected);
        EXPECT_EQ(exceeds_decode_limits(*header), c.too_large);
    }
}

// A JPEG decoded shrunk on load holds its shrunk pixels, each side rounded up, but a progressive
// one still keeps every coefficient: a baseline panorama past the pixel limit fits at an eighth,
// a progressive one in full colour as large does not.
TEST(ImageHeader, AJpegShrunkOnLoadHoldsItsShrunkPixelsAndEveryCoefficient)
{
    struct Case {
        char const* what;
        std::string bytes;
        std::uint32_t shrink;
        PixelSize shrunk;
        bool too_large;
    };
    Case const cases[] = {
        { "a baseline 300-megapixel panorama at full size", jpeg_header(0xC0, 20000, 15000, { 0x22, 0x11, 0x11 }, 3), 1, { 20000, 15000 }, true },
        { "the same at a quarter", jpeg_header(0xC0, 20000, 15000, { 0x22, 0x11, 0x11 }, 3), 4, { 5000, 3750 }, false },
        { "a baseline JPEG at the largest size, at an eighth", jpeg_header(0xC0, 65500, 65500, { 0x22, 0x11, 0x11 }, 3), most_jpeg_shrink,
            { 8188, 8188 }, false },
        { "a progressive 20,000² in full colour, at an eighth", jpeg_header(0xC2, 20000, 20000, { 0x11, 0x11, 0x11 }, 1), most_jpeg_shrink,
            { 2500, 2500 }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const header = read_image_header(reader_of(c.bytes));
        ASSERT_TRUE(header);
        auto const shrunk = shrunk_on_load(*header, c.shrink);
        EXPECT_EQ(shrunk.size, c.shrunk);
        EXPECT_EQ(shrunk.coefficient_bytes, header->coefficient_bytes);
        EXPECT_EQ(exceeds_decode_limits(shrunk), c.too_large);
    }
}

// A header that does not tell what its decode would hold gives nothing, and every road that would
// decode it refuses it: no guess of "nothing to keep".
TEST(ImageHeader, AHeaderThatDoesNotTellGivesNothing)
{
    auto const progressive = jpeg_header(0xC2, 20000, 20000, { 0x22, 0x11, 0x11 }, 1);
    auto const strip = jpeg_header(0xC0, 64, 8, { 0x11 }, 1);
    auto const frame_at = progressive.find("\xFF\xC2");
    struct Case {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        { "a format whose header is not read", "GIF89a" },
        { "a JPEG cut short inside its frame header", progressive.substr(0, frame_at + 6) },
        { "a JPEG cut short in its fill bytes", padded(progressive, std::string(4100, '\xFF')).substr(0, 3000) },
        { "a JPEG whose scan comes before any frame header", std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12) },
        { "a TIFF compressed as JPEG whose strip is no JPEG", jpeg_compressed_tiff({ 64, 16, { strip, std::string(40, 'x') }, 8 }) },
        { "a TIFF compressed as JPEG whose strip is cut short", jpeg_compressed_tiff({ 64, 8, { progressive.substr(0, frame_at + 6) } }) },
        { "a TIFF compressed as JPEG of more strips than are checked", jpeg_compressed_tiff({ 64, 65537 * 8, repeated_strips(strip, 65537), 8 }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(read_image_header(reader_of(c.bytes)));
    }
}

// The marker chain is read as libjpeg reads it, so the frame found is the one libjpeg decodes:
// whatever comes before it (fill bytes, stray bytes, segments of any number and length, bodies that
// look like frame headers), the reader and libjpeg agree on the size and on several scans, and
// where libjpeg refuses the file the reader finds nothing either.
TEST(ImageHeader, TheMarkerChainIsReadAsLibjpegReadsIt)
{
    auto const progressive = jpeg_header(0xC2, 640, 480, { 0x22, 0x11, 0x11 }, 3);
    auto const frame_at = progressive.find("\xFF\xC2");
    auto const scan_at = progressive.find("\xFF\xDA");
    std::string const look_alike = std::string("\xFF\xC0\x00\x11\x08", 5) + "\xFF\xDC\xFF\xDC" + std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
    std::string const application = std::string("\xFF\xE1", 2) + big_endian(2 + 60000, 2) + repeated(look_alike, 60000 / look_alike.size())
        + std::string(60000 % look_alike.size(), 'x');
    struct Case {
        char const* what;
        std::string bytes;
        bool read; // whether libjpeg reads it to its first scan, to decode it
    };
    Case const cases[] = {
        { "a progressive JPEG", progressive, true },
        { "a baseline JPEG", jpeg_header(0xC0, 640, 480, { 0x22, 0x11, 0x11 }, 3), true },
        { "a baseline JPEG whose components come in scans of their own", jpeg_header(0xC0, 640, 480, { 0x11, 0x11, 0x11 }, 1), true },
        { "4,100 fill bytes", padded(progressive, std::string(4100, '\xFF')), true },
        { "4,100 empty comments", padded(progressive, repeated(empty_comment, 4100)), true },
        // Headers are read in blocks of 2 KiB at first: the frame header's body straddles byte 2,048.
        { "fill bytes that put the frame header across the end of a read block", padded(progressive, std::string(2040 - (frame_at + 4), '\xFF')), true },
        { "stray bytes between segments", padded(progressive, "stray bytes\x01\x02"), true },
        { "0xFF 0x00 pairs, which are data", padded(progressive, std::string("\xFF\x00\xFF\xFF\x00", 5)), true },
        { "restart and TEM markers, which have no length", padded(progressive, std::string("\xFF\xD3\xFF\x01", 4)), true },
        { "a comment whose length is below 2", padded(progressive, std::string("\xFF\xFE\x00\x01", 4)), true },
        { "an application segment whose body looks like frame headers", padded(progressive, application), true },
        { "a second start of image", padded(progressive, "\xFF\xD8"), false },
        { "the end of the image before a scan", padded(progressive, "\xFF\xD9"), false },
        { "a reserved marker", padded(progressive, std::string("\xFF\x02\x00\x02", 4)), false },
        { "a second frame header", progressive.substr(0, scan_at) + progressive.substr(frame_at), false },
        { "a lossless frame header", jpeg_header(0xC3, 640, 480, { 0x11 }, 1), false },
        { "a frame header whose length does not fit its components", progressive.substr(0, frame_at + 3) + "\x12" + progressive.substr(frame_at + 4), false },
        { "a scan before any frame header", progressive.substr(0, frame_at) + progressive.substr(scan_at), false },
        { "the data ending before a scan", progressive.substr(0, scan_at), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const expected = libjpeg_header(c.bytes);
        auto const header = read_image_header(reader_of(c.bytes));
        ASSERT_EQ(expected.has_value(), c.read);
        ASSERT_EQ(header.has_value(), expected.has_value());
        if (!header)
            continue;
        EXPECT_EQ(header->size, expected->size);
        EXPECT_EQ(header->bands, expected->components);
        EXPECT_EQ(header->coefficient_bytes != 0, expected->several_scans);
    }
}

} // namespace
} // namespace velmora::local_files
