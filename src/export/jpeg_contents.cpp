#include "export/jpeg_contents.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::exports {
namespace {

// The data, read a block at a time and kept while the walk stays inside the block: a scan's data
// is searched for its next marker without a read per byte, and a run of small segments costs one
// read, not one each.
class Blocks {
public:
    Blocks(local_files::ReadAt const& read, std::uint64_t size) : m_read(read), m_size(size) {}

    std::uint64_t size() const { return m_size; }

    std::optional<std::uint8_t> byte(std::uint64_t at)
    {
        if (!load(at))
            return std::nullopt;
        return static_cast<std::uint8_t>(m_block[at - m_start]);
    }

    // The offset of the first 0xFF at or after `at`; nothing when the data ends before one.
    std::optional<std::uint64_t> next_ff(std::uint64_t at)
    {
        while (load(at)) {
            auto const from = static_cast<std::size_t>(at - m_start);
            if (auto const* found = std::memchr(m_block.data() + from, 0xFF, m_block.size() - from))
                return m_start + static_cast<std::uint64_t>(static_cast<char const*>(found) - m_block.data());
            at = m_start + m_block.size();
        }
        return std::nullopt;
    }

    // `length` bytes from `at` in one piece, fewer at the end of the data.
    std::string span(std::uint64_t at, std::size_t length) const { return at < m_size ? m_read(at, length) : std::string(); }

private:
    static constexpr std::size_t block_bytes = 1024 * 1024;

    bool load(std::uint64_t at)
    {
        if (at >= m_start && at - m_start < m_block.size())
            return true;
        if (at >= m_size)
            return false;
        m_block = m_read(at, static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, m_size - at)));
        m_start = at;
        return !m_block.empty();
    }

    local_files::ReadAt const& m_read;
    std::uint64_t m_size;
    std::string m_block;
    std::uint64_t m_start = 0;
};

constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;
constexpr std::uint8_t app2 = 0xE2;

// Markers that carry no length and say nothing about where the picture ends: a scan's restart
// markers, TEM, and the 0x00 that stuffs a 0xFF inside a scan's data.
bool stands_alone(std::uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

struct Marker {
    std::uint64_t at; // the 0xFF right before the code
    std::uint8_t code;
};

// The next marker at or after `at`, found as libjpeg finds it: past a scan's data or stray bytes
// between segments, any number of 0xFF fill bytes, and the markers that stand alone.
std::optional<Marker> next_marker(Blocks& data, std::uint64_t at)
{
    for (;;) {
        auto const ff = data.next_ff(at);
        if (!ff)
            return std::nullopt;
        auto code_at = *ff + 1;
        auto code = data.byte(code_at);
        while (code == 0xFF)
            code = data.byte(++code_at);
        if (!code)
            return std::nullopt;
        if (!stands_alone(*code))
            return Marker { code_at - 1, *code };
        at = code_at + 1;
    }
}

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
Picture walk_picture(Blocks& data, std::uint64_t start, std::optional<MultiPictureIndex>* index)
{
    if (data.byte(start) != 0xFF || data.byte(start + 1) != start_of_image)
        return { start, false };
    Picture picture { start + 2, false };
    for (;;) {
        auto const marker = next_marker(data, picture.end);
        if (!marker || marker->code == start_of_image)
            return picture;
        if (marker->code == end_of_image)
            return { marker->at + 2, true };
        auto const high = data.byte(marker->at + 2);
        auto const low = data.byte(marker->at + 3);
        if (!high || !low)
            return picture;
        std::uint64_t const length = std::uint64_t { *high } << 8 | *low;
        std::uint64_t const segment_end = marker->at + 2 + length;
        if (length < 2 || segment_end > data.size())
            return picture;
        if (index && !*index && marker->code == app2 && length >= 2 + 4 && data.span(marker->at + 4, 4) == std::string_view("MPF\0", 4))
            *index = MultiPictureIndex { marker->at + 8, segment_end };
        // A scan's data follows its header; the next marker search passes over it.
        picture.end = segment_end;
    }
}

// The start of every picture other than the first that the index names (its MP entries, tag
// 0xB002: 16 bytes each, the offset at byte 8), as offsets into the data. Only what the segment
// itself holds is read.
std::vector<std::uint64_t> pictures_named(Blocks& data, MultiPictureIndex index)
{
    auto const header = data.span(index.header, static_cast<std::size_t>(index.segment_end - index.header));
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

} // namespace

std::uint64_t bytes_outside_pictures(local_files::ReadAt const& read, std::uint64_t size)
{
    Blocks data(read, size);
    std::optional<MultiPictureIndex> index;
    auto const first = walk_picture(data, 0, &index);
    std::uint64_t inside = first.end;
    if (!first.whole || !index)
        return size - inside;
    auto starts = pictures_named(data, *index);
    std::ranges::sort(starts);
    // Pictures follow one another: a name inside a picture already counted (or named twice) adds
    // nothing, so no byte is walked twice however many names the index holds.
    std::uint64_t counted_to = first.end;
    for (auto const start : starts) {
        if (start < counted_to || start >= size)
            continue;
        auto const picture = walk_picture(data, start, nullptr);
        if (picture.whole) {
            inside += picture.end - start;
            counted_to = picture.end;
        } else if (picture.end > start) {
            // A JPEG that breaks off may have been searched to the end of the data; the names
            // after it are not walked again.
            break;
        }
    }
    return size - inside;
}

} // namespace velmora::exports
