#include "export/jpeg_contents.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_files/jpeg_markers.hpp"

namespace velmora::exports {
namespace {

using local_files::BlockReader;
using local_files::end_of_image;
using local_files::start_of_image;

constexpr std::uint8_t app2 = 0xE2;

// Where the APP2 "MPF" segment keeps its index: the offsets it gives count from the start of its
// TIFF-like header, right after "MPF\0".
struct MultiPictureIndex {
    std::uint64_t header;
    std::uint64_t segment_end;
};

struct Picture {
    // Past its end marker when `whole`; otherwise past its last whole segment.
    std::uint64_t end;
    bool whole;
};

// Walks the picture that starts at `start` to its end marker. When `index` is given, the first
// multi-picture index on the way is kept there.
Picture walk_picture(BlockReader& data, std::uint64_t start, std::optional<MultiPictureIndex>* index)
{
    if (!local_files::starts_jpeg(data, start))
        return { start, false };
    Picture picture { start + 2, false };
    for (;;) {
        auto const marker = local_files::next_marker(data, picture.end);
        if (!marker || marker->code == start_of_image)
            return picture;
        if (marker->code == end_of_image)
            return { marker->at + 2, true };
        auto const length = data.word(marker->at + 2);
        if (!length)
            return picture;
        std::uint64_t const segment_end = marker->at + 2 + *length;
        if (*length < 2 || segment_end > data.end())
            return picture;
        if (index && !*index && marker->code == app2 && *length >= 2 + 4 && data.bytes(marker->at + 4, 4) == std::string_view("MPF\0", 4))
            *index = MultiPictureIndex { marker->at + 8, segment_end };
        // A scan's data follows its header; the next marker search passes over it.
        picture.end = segment_end;
    }
}

// The start of every picture other than the first that the index names (its MP entries, tag
// 0xB002: 16 bytes each, the offset at byte 8), as offsets into the data. Only what the segment
// itself holds is read.
std::vector<std::uint64_t> pictures_named(BlockReader& data, MultiPictureIndex index)
{
    auto const header = data.bytes(index.header, static_cast<std::size_t>(index.segment_end - index.header));
    bool const little = header.starts_with(std::string_view("II*\0", 4));
    if (!little && !header.starts_with(std::string_view("MM\0*", 4)))
        return {};
    auto number = [&](std::uint64_t at, std::size_t bytes) -> std::optional<std::uint64_t> {
        if (at > header.size() || header.size() - at < bytes)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(header[static_cast<std::size_t>(at) + (little ? bytes - 1 - i : i)]);
        return value;
    };
    auto const directory = number(4, 4);
    auto const count = directory ? number(*directory, 2) : std::nullopt;
    if (!count)
        return {};
    std::optional<std::uint64_t> entries_at;
    std::uint64_t entries_bytes = 0;
    for (std::uint64_t entry = *directory + 2, left = *count; left > 0; --left, entry += 12) {
        auto const tag = number(entry, 2);
        auto const bytes = number(entry + 4, 4);
        auto const value = number(entry + 8, 4);
        if (!tag || !bytes || !value)
            return {};
        if (*tag == 0xB002) {
            entries_at = value;
            entries_bytes = *bytes;
            break;
        }
    }
    std::vector<std::uint64_t> starts;
    for (std::uint64_t at = entries_at.value_or(header.size()); entries_bytes >= 16; at += 16, entries_bytes -= 16) {
        auto const offset = number(at + 8, 4);
        if (!offset)
            break;
        // The first picture's own entry has the offset 0.
        if (*offset != 0)
            starts.push_back(index.header + *offset);
    }
    return starts;
}

// The picture the index names at `start`, read through `data`, whose blocks the walk of the file
// keeps: a picture only as far as its own frame header makes it one. Its header is read as the
// first picture's is (a frame header before its first scan, a size libjpeg would decode), looked
// for within max_bytes_outside_pictures of its start, since a name whose header lies further
// holds more than may lie outside the pictures anyway. Its end marker must then come within
// max_jpeg_bytes_per_pixel of each pixel that frame claims, but of no more pixels than
// `first_pixels`, the first picture's: the pictures an index names are previews, gain maps and
// views of the same scene, and a frame header of a few bytes claiming 65,535² would otherwise make
// gigabytes after it a picture. Nothing past that bound is read.
Picture walk_named_picture(BlockReader& data, std::uint64_t start, std::uint64_t first_pixels)
{
    if (!local_files::starts_jpeg(data, start))
        return { start, false };
    std::uint64_t const header_end = start + std::min(data.end() - start, max_bytes_outside_pictures);
    local_files::ReadAt const header_data = [&](std::uint64_t offset, std::size_t length) -> std::string {
        if (offset >= header_end - start)
            return {};
        return data.bytes(start + offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, header_end - start - offset)));
    };
    auto const header = local_files::read_image_header(header_data);
    if (!header)
        return { start + 2, false };
    std::uint64_t const pixels = std::min<std::uint64_t>(std::uint64_t { header->size.width } * header->size.height, first_pixels);
    std::uint64_t const most_bytes = max_jpeg_bytes_per_pixel * pixels;
    local_files::ReadAt const file_data = [&](std::uint64_t offset, std::size_t length) { return data.bytes(offset, length); };
    BlockReader picture(file_data, local_files::FirstBlock::Small, start + std::min(data.end() - start, most_bytes));
    return walk_picture(picture, start, nullptr);
}

} // namespace

std::uint64_t bytes_outside_pictures(local_files::ReadAt const& read, std::uint64_t size)
{
    BlockReader data(read, local_files::FirstBlock::Largest, size);
    std::optional<MultiPictureIndex> index;
    auto const first = walk_picture(data, 0, &index);
    std::uint64_t inside = first.end;
    if (!first.whole || !index)
        return size - inside;
    // A first picture whose header does not tell its size lets no named picture count. Read
    // through the blocks the walk keeps, which hold it.
    local_files::ReadAt const kept_data = [&](std::uint64_t offset, std::size_t length) { return data.bytes(offset, length); };
    auto const first_header = local_files::read_image_header(kept_data);
    std::uint64_t const first_pixels = first_header ? std::uint64_t { first_header->size.width } * first_header->size.height : 0;
    auto starts = pictures_named(data, *index);
    std::ranges::sort(starts);
    // Pictures follow one another: a name inside a picture already counted (or named twice) adds
    // nothing, so no byte is walked twice however many names the index holds.
    std::uint64_t counted_to = first.end;
    for (auto const start : starts) {
        if (start < counted_to || start >= size)
            continue;
        auto const picture = walk_named_picture(data, start, first_pixels);
        if (picture.whole) {
            inside += picture.end - start;
            counted_to = picture.end;
        } else if (picture.end > start) {
            // A JPEG that is no whole picture may have been searched far; the names after it
            // are not walked again.
            break;
        }
    }
    return size - inside;
}

} // namespace velmora::exports
