#include "local_files/image_size.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "local_files/jpeg_markers.hpp"

namespace velmora::local_files {
namespace {

std::uint32_t big_endian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (unsigned char byte : bytes)
        value = value << 8 | byte;
    return value;
}

std::uint32_t little_endian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        value = value << 8 | static_cast<unsigned char>(*it);
    return value;
}

bool is_frame_header(unsigned char marker)
{
    // The processes libjpeg decodes: baseline, extended and progressive, with Huffman (C0 to C2)
    // or arithmetic coding (C9, CA). It refuses the other frame headers (lossless, hierarchical).
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
}

bool is_progressive(unsigned char frame_marker) { return frame_marker == 0xC2 || frame_marker == 0xCA; }

// Segments libjpeg reads or skips before the first scan: tables (C4, CC, DB), the restart
// interval (DD), a line count (DC), application data (E0 to EF) and comments (FE). Any other
// marker there (a second start of image, the end of the image, a frame header it cannot decode,
// a reserved one) makes it refuse the file.
bool is_skipped_segment(unsigned char marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDC || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF)
        || marker == 0xFE;
}

// What libjpeg keeps of a JPEG of several scans: every 8 × 8 block of every component (each
// sampled at its share of the largest sampling factors), 64 coefficients of 2 bytes a block.
// `components` holds the frame header's three bytes per component: id, sampling, table.
std::uint64_t coefficient_bytes(PixelSize size, std::string_view components)
{
    auto const across_of = [](char sampling) { return std::max(1u, static_cast<unsigned>(static_cast<unsigned char>(sampling) >> 4)); };
    auto const down_of = [](char sampling) { return std::max(1u, static_cast<unsigned>(static_cast<unsigned char>(sampling) & 0xF)); };
    std::uint64_t most_across = 1;
    std::uint64_t most_down = 1;
    for (std::size_t at = 0; at + 3 <= components.size(); at += 3) {
        most_across = std::max<std::uint64_t>(most_across, across_of(components[at + 1]));
        most_down = std::max<std::uint64_t>(most_down, down_of(components[at + 1]));
    }
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at + 3 <= components.size(); at += 3) {
        auto const blocks_across = (size.width * across_of(components[at + 1]) + 8 * most_across - 1) / (8 * most_across);
        auto const blocks_down = (size.height * down_of(components[at + 1]) + 8 * most_down - 1) / (8 * most_down);
        bytes += blocks_across * blocks_down * 64 * 2;
    }
    return bytes;
}

// The header of the JPEG stream that starts at `start`, read along the marker chain as libjpeg
// reads it up to the first scan: its start marker first, then any bytes, fill bytes and segments,
// as many as the data holds. The frame header gives the size; the first scan header tells a
// picture of several scans. Nothing when libjpeg would find no image to decode: no frame header
// before the first scan, a second frame header, a marker it refuses, a malformed frame or scan
// header, or the data ending first.
std::optional<ImageHeader> jpeg_stream_header(BlockReader& data, std::uint64_t start)
{
    if (!starts_jpeg(data, start))
        return std::nullopt;
    std::optional<ImageHeader> header;
    std::string components;
    bool progressive = false;
    for (std::uint64_t at = start + 2;;) {
        auto const marker = next_marker(data, at);
        if (!marker)
            return std::nullopt;
        if (marker->code != start_of_scan && !is_frame_header(marker->code) && !is_skipped_segment(marker->code))
            return std::nullopt;
        auto const length = data.word(marker->at + 2);
        if (!length)
            return std::nullopt;
        auto const body = marker->at + 4;
        if (marker->code == start_of_scan) { // the first scan header; the image's data follows it
            auto const in_scan = data.byte(body);
            if (!header || !in_scan || *in_scan < 1 || *in_scan > 4 || *length != 6 + 2u * *in_scan)
                return std::nullopt;
            if (progressive || *in_scan < header->bands)
                header->coefficient_bytes = coefficient_bytes(header->size, components);
            return header;
        }
        if (is_frame_header(marker->code)) {
            if (header || *length < 8)
                return std::nullopt;
            auto const frame = data.bytes(body, *length - 2); // precision, height, width, components
            if (frame.size() < *length - 2)
                return std::nullopt;
            std::string_view const fields = frame;
            auto const count = static_cast<unsigned char>(fields[5]);
            PixelSize const size { big_endian(fields.substr(3, 2)), big_endian(fields.substr(1, 2)) };
            if (count == 0 || fields.size() != 6 + std::size_t { count } * 3 || size.width == 0 || size.height == 0)
                return std::nullopt;
            components = fields.substr(6);
            header = ImageHeader { .size = size, .bands = count, .bytes_per_sample = static_cast<unsigned char>(fields[0]) > 8 ? 2u : 1u };
            progressive = is_progressive(marker->code);
        }
        // libjpeg takes a length below 2 as no body.
        at = body + (std::max<std::uint32_t>(*length, 2) - 2);
    }
}

std::optional<ImageHeader> png_header(std::string_view head)
{
    if (head.size() < 26 || head.substr(12, 4) != "IHDR")
        return std::nullopt;
    std::uint32_t bands = 4; // a palette is decoded to RGB, or to RGBA where it has transparency
    switch (static_cast<unsigned char>(head[25])) {
    case 0: // grey
        bands = 1;
        break;
    case 2: // RGB
        bands = 3;
        break;
    case 4: // grey and alpha
        bands = 2;
        break;
    default:
        break;
    }
    return ImageHeader { .size = { big_endian(head.substr(16, 4)), big_endian(head.substr(20, 4)) }, .bands = bands,
        .bytes_per_sample = static_cast<unsigned char>(head[24]) > 8 ? 2u : 1u };
}

// WebP decodes to 8-bit RGB or RGBA; counted as RGBA.
std::optional<ImageHeader> webp_header(std::string_view head)
{
    if (head.size() < 30)
        return std::nullopt;
    auto chunk = head.substr(12, 4);
    auto data = head.substr(20);
    std::optional<PixelSize> size;
    if (chunk == "VP8 " && data.substr(3, 3) == "\x9d\x01\x2a")
        size = PixelSize { little_endian(data.substr(6, 2)) & 0x3FFF, little_endian(data.substr(8, 2)) & 0x3FFF };
    if (chunk == "VP8L" && static_cast<unsigned char>(data[0]) == 0x2F) {
        auto bits = little_endian(data.substr(1, 4));
        size = PixelSize { (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1 };
    }
    if (chunk == "VP8X")
        size = PixelSize { little_endian(data.substr(4, 3)) + 1, little_endian(data.substr(7, 3)) + 1 };
    if (!size)
        return std::nullopt;
    return ImageHeader { .size = *size, .bands = 4, .bytes_per_sample = 1 };
}

// The first image directory (IFD0) of a TIFF or BigTIFF, read as libtiff reads it: at most 4,096
// entries (libtiff refuses a directory of more), the first entry of a tag counting (libtiff ignores
// the others), a tag's values in its entry when they fit there and elsewhere in the file when not.
class TiffDirectory {
public:
    // `head` starts with one of the four signatures: "II*\0" or "MM\0*" (TIFF), "II+\0" or "MM\0+"
    // (BigTIFF).
    static std::optional<TiffDirectory> first(ReadAt const& read, std::string_view head)
    {
        bool const little = head.starts_with("II");
        bool const big = head[2] == '+' || head[3] == '+';
        if (head.size() < (big ? 16u : 8u))
            return std::nullopt;
        TiffDirectory directory(read, little, big);
        auto const at = directory.number(head.substr(big ? 8 : 4, big ? 8 : 4));
        auto const count_bytes = directory.count_bytes();
        auto count_field = read(at, count_bytes);
        if (count_field.size() < count_bytes)
            return std::nullopt;
        constexpr std::uint64_t most_entries = 4096;
        auto const count = directory.number(count_field);
        if (count > most_entries)
            return std::nullopt;
        directory.m_entries = read(at + count_bytes, static_cast<std::size_t>(count * directory.entry_bytes()));
        if (directory.m_entries.size() < count * directory.entry_bytes())
            return std::nullopt;
        return directory;
    }

    // The values of `tag` as whole numbers: none when the directory has no such tag; nothing when
    // they are not whole numbers of at most 64 bits, negative, more than `most`, or past the end
    // of the file.
    std::optional<std::vector<std::uint64_t>> values(std::uint16_t tag, std::uint64_t most) const
    {
        for (std::size_t at = 0; at + entry_bytes() <= m_entries.size(); at += entry_bytes()) {
            std::string_view const entry = std::string_view(m_entries).substr(at, entry_bytes());
            if (number(entry.substr(0, 2)) == tag)
                return values_of(entry, most);
        }
        return std::vector<std::uint64_t> {};
    }

    // The one value of `tag`, or `absent` without the tag; nothing when it has another count.
    std::optional<std::uint64_t> value(std::uint16_t tag, std::uint64_t absent) const
    {
        auto found = values(tag, 1);
        if (!found || found->size() > 1)
            return std::nullopt;
        return found->empty() ? absent : found->front();
    }

private:
    TiffDirectory(ReadAt const& read, bool little, bool big) : m_read(read), m_little(little), m_big(big) {}

    std::size_t count_bytes() const { return m_big ? 8 : 2; }
    std::size_t entry_bytes() const { return m_big ? 20 : 12; }
    std::size_t value_bytes() const { return m_big ? 8 : 4; }

    std::uint64_t number(std::string_view bytes) const
    {
        std::uint64_t value = 0;
        for (std::size_t at = 0; at < bytes.size(); ++at)
            value = value << 8 | static_cast<unsigned char>(bytes[m_little ? bytes.size() - 1 - at : at]);
        return value;
    }

    std::optional<std::vector<std::uint64_t>> values_of(std::string_view entry, std::uint64_t most) const
    {
        std::size_t width = 0;
        bool is_signed = false;
        switch (number(entry.substr(2, 2))) {
        case 1: // BYTE
            width = 1;
            break;
        case 6: // SBYTE
            width = 1;
            is_signed = true;
            break;
        case 3: // SHORT
            width = 2;
            break;
        case 8: // SSHORT
            width = 2;
            is_signed = true;
            break;
        case 4: // LONG
        case 13: // IFD
            width = 4;
            break;
        case 9: // SLONG
            width = 4;
            is_signed = true;
            break;
        case 16: // LONG8
        case 18: // IFD8
            width = 8;
            break;
        case 17: // SLONG8
            width = 8;
            is_signed = true;
            break;
        default:
            return std::nullopt;
        }
        auto const count = number(entry.substr(4, count_bytes() == 8 ? 8 : 4));
        if (count > most)
            return std::nullopt;
        auto const field = entry.substr(m_big ? 12 : 8, value_bytes());
        std::size_t const length = static_cast<std::size_t>(count) * width;
        std::string const list = length <= value_bytes() ? std::string(field.substr(0, length)) : m_read(number(field), length);
        if (list.size() < length)
            return std::nullopt;
        std::vector<std::uint64_t> numbers;
        numbers.reserve(static_cast<std::size_t>(count));
        for (std::size_t at = 0; at < length; at += width) {
            auto const value = number(std::string_view(list).substr(at, width));
            if (is_signed && (value >> (8 * width - 1)) != 0)
                return std::nullopt;
            numbers.push_back(value);
        }
        return numbers;
    }

    ReadAt const& m_read;
    bool m_little;
    bool m_big;
    std::string m_entries;
};

// The strips or tiles of a TIFF compressed as JPEG that are checked at most: 16,384² pixels in
// tiles of 64², or a strip of every row of 65,536 rows. A file of more is refused rather than read
// for seconds.
constexpr std::uint64_t most_jpeg_segments = 65536;
// What the headers of those strips or tiles may take to read in all. Each header is read from a
// block of 2 KiB at first, so the most segments of a real file take half of it; strips whose
// headers are megabytes of fill bytes, or that overlap to have the same bytes read again and
// again, end the reading and the file is refused.
constexpr std::uint64_t most_jpeg_segment_bytes = 256 * 1024 * 1024;

// What libjpeg keeps at most while libtiff (or libvips, for tiles) decodes the strips or tiles of
// a TIFF compressed as JPEG (Compression 7), one at a time, each a JPEG stream of its own. The
// stream holds its frame and scan headers; the tables (JPEGTables) hold no frame, which libtiff
// would refuse. Each strip's stream is read from its offset to at most the end of the file:
// libjpeg sees only its byte count, so a frame found past that is one libjpeg would not find, and
// the strip fails there anyway. Both StripOffsets and TileOffsets count, as libtiff takes either.
// Nothing when a strip holds no JPEG header or there are too many to check.
//
// Old-style JPEG (Compression 6) needs none of this: libtiff builds a stream of its own from it
// that libjpeg decodes in one scan (it accepts only baseline and extended frames, and one scan of
// every component), so nothing beyond the pixels is held.
std::optional<std::uint64_t> jpeg_segment_coefficients(ReadAt const& read, TiffDirectory const& directory)
{
    std::vector<std::uint64_t> offsets;
    for (std::uint16_t tag : { std::uint16_t { 273 }, std::uint16_t { 324 } }) { // StripOffsets, TileOffsets
        auto listed = directory.values(tag, most_jpeg_segments);
        if (!listed)
            return std::nullopt;
        offsets.insert(offsets.end(), listed->begin(), listed->end());
    }
    std::ranges::sort(offsets);
    auto const repeated = std::ranges::unique(offsets);
    offsets.erase(repeated.begin(), repeated.end());
    if (offsets.empty() || offsets.size() > most_jpeg_segments)
        return std::nullopt;
    std::uint64_t budget = most_jpeg_segment_bytes;
    std::uint64_t most = 0;
    for (auto offset : offsets) {
        BlockReader data(read, FirstBlock::Small, until_data_ends, &budget);
        auto segment = jpeg_stream_header(data, offset);
        if (!segment)
            return std::nullopt;
        most = std::max(most, segment->coefficient_bytes);
    }
    return most;
}

// The decoded bytes of the largest strip or tile of a TIFF compressed as JPEG, as libtiff decodes
// each whole: a tile of TileWidth (322) × TileLength (323), or a strip of the image's width and
// RowsPerStrip (278) rows, all of them when the tag is absent or larger, as libtiff takes it.
// Nothing when only one of the tile's sides is given. A claim past 2^40 bytes counts as that,
// far past what any decode may hold, so the sums made of it cannot overflow.
std::optional<std::uint64_t> jpeg_segment_bytes(TiffDirectory const& directory, ImageHeader const& image)
{
    auto const tile_width = directory.value(322, 0);
    auto const tile_height = directory.value(323, 0);
    auto const rows_per_strip = directory.value(278, UINT32_MAX);
    if (!tile_width || !tile_height || !rows_per_strip || (*tile_width == 0) != (*tile_height == 0))
        return std::nullopt;
    bool const tiled = *tile_width != 0;
    std::uint64_t const width = tiled ? *tile_width : image.size.width;
    std::uint64_t const height = tiled ? *tile_height : std::clamp<std::uint64_t>(*rows_per_strip, 1, image.size.height);
    constexpr std::uint64_t most = std::uint64_t { 1 } << 40;
    std::uint64_t bytes = 1;
    for (std::uint64_t factor : { width, height, std::uint64_t { image.bands }, std::uint64_t { image.bytes_per_sample } }) {
        if (factor != 0 && bytes > most / factor)
            return most;
        bytes *= factor;
    }
    return bytes;
}

// A TIFF's header is its first image directory: ImageWidth (256) and ImageLength (257), one value
// each; SamplesPerPixel (277, 1 when absent); BitsPerSample (258, 1 when absent), one per sample,
// the widest counting; and, for a TIFF compressed as JPEG, what its strips or tiles hold.
std::optional<ImageHeader> tiff_header(ReadAt const& read, std::string_view head)
{
    auto directory = TiffDirectory::first(read, head);
    if (!directory)
        return std::nullopt;
    auto const width = directory->value(256, 0);
    auto const height = directory->value(257, 0);
    auto const samples = directory->value(277, 1);
    auto const bits = directory->values(258, 65535);
    // One value, or one per sample (the older form), which libtiff takes alike.
    auto const compression = directory->values(259, 65535);
    if (!width || !height || *width == 0 || *height == 0 || !samples || !bits || !compression)
        return std::nullopt;
    auto const clamp = [](std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX)); };
    auto const widest = bits->empty() ? 1 : std::ranges::max(*bits);
    ImageHeader header { .size = { clamp(*width), clamp(*height) }, .bands = clamp(std::max<std::uint64_t>(*samples, 1)),
        .bytes_per_sample = clamp(widest / 8 + (widest % 8 != 0)) };
    if (std::ranges::find(*compression, 7) != compression->end()) {
        auto const coefficients = jpeg_segment_coefficients(read, *directory);
        auto const segment = jpeg_segment_bytes(*directory, header);
        if (!coefficients || !segment)
            return std::nullopt;
        header.coefficient_bytes = *coefficients;
        header.segment_bytes = *segment;
    }
    return header;
}

} // namespace

bool exceeds_decode_limits(ImageHeader const& image)
{
    if (exceeds_pixel_limit(image.size))
        return true;
    // Within the pixel limit, 2^28 pixels times bands and sample widths below 2^32 each cannot
    // overflow; a header claiming more bands or wider samples than that is past the limit anyway.
    std::uint64_t const pixels = std::uint64_t { image.size.width } * image.size.height;
    std::uint64_t const bytes_per_pixel = std::uint64_t { image.bands } * image.bytes_per_sample;
    bool const pixels_too_wide = pixels != 0 && bytes_per_pixel > max_decoded_bytes / pixels;
    return pixels_too_wide || image.coefficient_bytes > max_coefficient_bytes;
}

ImageHeader shrunk_on_load(ImageHeader image, std::uint32_t shrink)
{
    shrink = std::max<std::uint32_t>(shrink, 1);
    auto const shrunk = [shrink](std::uint32_t side) { return side / shrink + (side % shrink != 0); };
    image.size = { shrunk(image.size.width), shrunk(image.size.height) };
    return image;
}

std::string pixel_size_text(PixelSize size)
{
    return std::to_string(size.width) + " × " + std::to_string(size.height);
}

ReadAt reader_of(RegularFile const& file)
{
    return [&file](std::uint64_t offset, std::size_t length) {
        std::string bytes;
        if (offset >= file.size())
            return bytes;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size() - offset)));
        std::size_t got = 0;
        while (got < bytes.size()) {
            auto read = ::pread(file.descriptor(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        bytes.resize(got);
        return bytes;
    };
}

ReadAt reader_of(std::string const& bytes)
{
    return [&bytes](std::uint64_t offset, std::size_t length) {
        return offset >= bytes.size() ? std::string() : bytes.substr(static_cast<std::size_t>(offset), length);
    };
}

namespace {

enum class HeaderFormat { Jpeg, Png, Webp, Tiff };

// The format whose signature the data's first bytes carry.
std::optional<HeaderFormat> header_format(std::string_view start)
{
    if (start.starts_with("\xFF\xD8"))
        return HeaderFormat::Jpeg;
    if (start.starts_with("\x89PNG\r\n\x1A\n"))
        return HeaderFormat::Png;
    if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP")
        return HeaderFormat::Webp;
    for (std::string_view tiff : { std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4), std::string_view("MM\0+", 4) }) {
        if (start.starts_with(tiff))
            return HeaderFormat::Tiff;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageHeader> read_image_header(ReadAt const& read)
{
    auto head = read(0, 32);
    std::string_view start = head;
    auto const format = header_format(start);
    if (!format)
        return std::nullopt;
    switch (*format) {
    case HeaderFormat::Jpeg: {
        BlockReader data(read, FirstBlock::Small, until_data_ends);
        return jpeg_stream_header(data, 0);
    }
    case HeaderFormat::Png:
        return png_header(start);
    case HeaderFormat::Webp:
        return webp_header(start);
    case HeaderFormat::Tiff:
        return tiff_header(read, start);
    }
    return std::nullopt;
}

bool starts_as_image(ReadAt const& read) { return header_format(read(0, 12)).has_value(); }

} // namespace velmora::local_files
