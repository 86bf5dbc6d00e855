#include <gtest/gtest.h>

#include <string>

#include "export/jpeg_contents.hpp"
#include "images.hpp"

namespace velmora::exports {
namespace {

namespace images = exports::test_images;

// Reads `bytes` followed by zeros up to `size` (a file with a sparse tail, without the file),
// counting what is read.
struct PaddedData {
    std::string bytes;
    std::uint64_t size;
    // The last bytes up to `size`, after the zeros.
    std::string ending = {};
    std::uint64_t bytes_read = 0;

    local_files::ReadAt reader()
    {
        return [this](std::uint64_t offset, std::size_t length) {
            std::string got;
            if (offset < size)
                got.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)), '\0');
            if (offset < bytes.size()) {
                auto const known = std::min<std::uint64_t>(got.size(), bytes.size() - offset);
                got.replace(0, known, bytes, offset, known);
            }
            auto const ending_at = size - ending.size();
            for (auto at = std::max(offset, ending_at); at < offset + got.size(); ++at)
                got[static_cast<std::size_t>(at - offset)] = ending[static_cast<std::size_t>(at - ending_at)];
            bytes_read += got.size();
            return got;
        };
    }
};

// Where the data of a JPEG's last scan begins: past its scan header.
std::size_t last_scan_data(std::string const& jpeg)
{
    auto const header = jpeg.rfind("\xFF\xDA");
    return header + 2 + (static_cast<unsigned char>(jpeg[header + 2]) << 8 | static_cast<unsigned char>(jpeg[header + 3]));
}

TEST(BytesOutsidePictures, CountWhatAJpegCarriesBesideItsPictures)
{
    auto const first = images::black_jpeg(64, 48);
    auto const second = images::black_jpeg(32, 24);
    auto const cut_short = first.substr(0, first.size() - 2);
    auto const video = images::video_like(300'000);
    std::string const junk(1000, '\x5A');
    auto empty_segments = [&](int count) {
        std::string segments(static_cast<std::size_t>(count), '\xFF');
        for (int i = 0; i < count; ++i)
            segments += std::string("\xFF\xFE\x00\x02", 4);
        return first.substr(0, 2) + segments + first.substr(2);
    };
    // A first picture longer than a read block: its index is read after the walk has left it.
    std::string long_first = first.substr(0, 2);
    for (int i = 0; i < 20; ++i)
        long_first += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'c');
    long_first += first.substr(2);
    // A picture the index names may take 8 bytes for each pixel its frame claims, but of no more
    // pixels than the first picture's: a 32 x 24 picture, and a 128 x 96 one larger than the
    // first, whose scan's data runs on to that bound, and one byte past it.
    auto const scan_to = [&](std::string const& picture, std::size_t length) {
        return picture.substr(0, picture.size() - 2) + std::string(length - picture.size(), '\0') + "\xFF\xD9";
    };
    auto const at_bound = scan_to(second, 8 * 32 * 24);
    auto const past_bound = scan_to(second, 8 * 32 * 24 + 1);
    auto const larger = images::black_jpeg(128, 96);
    auto const larger_at_bound = scan_to(larger, 8 * 64 * 48);
    auto const larger_past_bound = scan_to(larger, 8 * 64 * 48 + 1);
    auto const frameless = images::scan_without_frame() + std::string(1000, '\0') + "\xFF\xD9";
    // A scan whose data holds a stuffed 0xFF, a restart marker and fill bytes before its end.
    std::string const scan = std::string("\xFF\xD8\xFF\xDB\x00\x04\x01\x02\xFF\xDA\x00\x03\x01", 13)
        + std::string("\x12\xFF\x00\x34\xFF\xD3\x56\xFF\xFF\xFF\xD9", 11) + "abc";
    struct Case {
        char const* what;
        std::string bytes;
        std::uint64_t outside;
    };
    Case const cases[] = {
        { "a plain JPEG", first, 0 },
        { "zeros after its end marker (a camera's padding)", first + std::string(4096, '\0'), 4096 },
        { "stray bytes after its end marker", first + junk, junk.size() },
        { "fill bytes and thousands of empty segments before its frame", empty_segments(4100), 0 },
        { "stuffed bytes, restart markers and fill bytes in a scan's data", scan, 3 },
        { "a second picture the index names", images::with_picture_index(first, second, { 0 }), 0 },
        { "a second picture the index names after padding", images::with_picture_index(first, junk + second, { 1000 }), junk.size() },
        { "a second picture the index names after a first picture longer than a read block",
            images::with_picture_index(long_first, second, { 0 }), 0 },
        { "a second picture the index names twice", images::with_picture_index(first, second, { 0, 0 }), 0 },
        { "a second picture appended without an index", first + second, second.size() },
        { "an index naming bytes that are no JPEG", images::with_picture_index(first, junk, { 0 }), junk.size() },
        { "an index naming a place past the end", images::with_picture_index(first, junk, { 5000 }), junk.size() },
        { "an index naming a picture that breaks off", images::with_picture_index(first, second.substr(0, second.size() - 2), { 0 }),
            second.size() - 2 },
        { "an index naming a scan without a frame header", images::with_picture_index(first, frameless, { 0 }), frameless.size() },
        { "an index naming a picture that ends at the bytes its frame's pixels allow", images::with_picture_index(first, at_bound, { 0 }), 0 },
        { "an index naming a picture that ends a byte past what its frame's pixels allow",
            images::with_picture_index(first, past_bound, { 0 }), past_bound.size() },
        { "an index naming a picture larger than the first that ends at the bytes the first's pixels allow",
            images::with_picture_index(first, larger_at_bound, { 0 }), 0 },
        { "an index naming a picture larger than the first that ends a byte past what the first's pixels allow",
            images::with_picture_index(first, larger_past_bound, { 0 }), larger_past_bound.size() },
        { "a motion photo's video after its picture", images::with_motion_video(first, video, video.size()), video.size() },
        { "a motion photo with a gain map the index names", images::with_picture_index(images::with_motion_video(first, "", video.size()), second + video, { 0 }),
            video.size() },
        { "a picture without its end marker: its last scan's data", cut_short, cut_short.size() - last_scan_data(cut_short) },
        { "data that is no JPEG", junk, junk.size() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        PaddedData data { c.bytes, c.bytes.size() };
        EXPECT_EQ(bytes_outside_pictures(data.reader(), data.size), c.outside);
    }
}

// A file that runs on for gigabytes after its picture is told apart by reading its picture alone.
TEST(BytesOutsidePictures, ReadNothingOfATailPastThePictures)
{
    std::uint64_t const size = 2ull * 1024 * 1024 * 1024;
    auto const first = images::black_jpeg(64, 48);
    auto const named = images::with_motion_video(first, "", size - first.size());
    // The index names what starts a picture; its data runs on in zeros to an end marker at the
    // end of the data.
    auto const second = images::black_jpeg(32, 24);
    auto const frameless = images::with_picture_index(first, images::scan_without_frame(), { 0 });
    auto const unended = images::with_picture_index(first, second.substr(0, second.size() - 2), { 0 });
    // The first picture, its index included, alone.
    auto const indexed_first = frameless.size() - images::scan_without_frame().size();
    struct Case {
        char const* what;
        std::string bytes;
        std::uint64_t picture_bytes;
        std::string ending = {};
    };
    Case const cases[] = {
        { "a plain JPEG", first, first.size() },
        { "one whose XMP names the tail as its motion photo video", named + images::video_like(64), named.size() },
        { "one whose index names a scan without a frame header running to the end", frameless, indexed_first, "\xFF\xD9" },
        { "one whose index names a 32 x 24 picture running to the end", unended, indexed_first, "\xFF\xD9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        PaddedData data { c.bytes, size, c.ending };
        EXPECT_EQ(bytes_outside_pictures(data.reader(), data.size), size - c.picture_bytes);
        EXPECT_LE(data.bytes_read, 1024 * 1024) << "one block, not the tail";
    }
}

} // namespace
} // namespace velmora::exports
