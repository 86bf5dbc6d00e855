#include "local_files/image_size.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unistd.h>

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
    // SOF0 to SOF15; C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share
    // the range without being frame headers.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive(unsigned char frame_marker)
{
    return frame_marker == 0xC2 || frame_marker == 0xC6 || frame_marker == 0xCA || frame_marker == 0xCE;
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

std::optional<ImageHeader> jpeg_header(ReadAt const& read)
{
    // Any real file reaches its first scan within a few dozen segments; a file made of millions
    // of empty ones is not worth reading to the end.
    constexpr int most_segments = 4096;
    std::optional<ImageHeader> header;
    std::string components;
    bool progressive = false;
    std::uint64_t at = 2;
    for (int segment = 0; segment < most_segments; ++segment) {
        auto head = read(at, 4);
        if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF)
            break;
        auto marker = static_cast<unsigned char>(head[1]);
        if (marker == 0xFF) { // a fill byte before the marker
            at += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || head.size() < 4) // the image ends
            break;
        auto length = big_endian(std::string_view(head).substr(2, 2));
        if (length < 2)
            break;
        if (marker == 0xDA) { // the first scan header; the image's data follows it
            if (!header)
                return std::nullopt;
            auto scan = read(at + 4, 1);
            bool const components_in_later_scans = scan.size() == 1 && static_cast<unsigned char>(scan[0]) < header->bands;
            if (progressive || components_in_later_scans)
                header->coefficient_bytes = coefficient_bytes(header->size, components);
            return header;
        }
        if (is_frame_header(marker) && !header) {
            auto frame = read(at + 4, length - 2); // precision, height, width, components
            if (frame.size() < 6)
                return std::nullopt;
            std::string_view const fields = frame;
            auto const count = static_cast<unsigned char>(fields[5]);
            components = fields.substr(6, std::size_t { count } * 3);
            header = ImageHeader { .size = { big_endian(fields.substr(3, 2)), big_endian(fields.substr(1, 2)) },
                .bands = std::max(1u, unsigned { count }),
                .bytes_per_sample = static_cast<unsigned char>(fields[0]) > 8 ? 2u : 1u };
            progressive = is_progressive(marker);
        }
        at += 2 + length;
    }
    // No scan header where one was looked for: only the frame header tells a progressive file.
    if (header && progressive)
        header->coefficient_bytes = coefficient_bytes(header->size, components);
    return header;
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

// A TIFF's header is its first image directory (IFD0): ImageWidth (256) and ImageLength (257),
// each a SHORT or LONG (or LONG8 in a BigTIFF) whose value sits in the entry; SamplesPerPixel
// (277, 1 when absent) and BitsPerSample (258, 1 when absent), one SHORT per sample, in the entry
// when they fit there and elsewhere in the file when they do not.
std::optional<ImageHeader> tiff_header(ReadAt const& read, std::string_view head)
{
    bool const little = head.starts_with("II");
    auto number = [little](std::string_view bytes) -> std::uint64_t {
        std::uint64_t value = 0;
        for (std::size_t at = 0; at < bytes.size(); ++at)
            value = value << 8 | static_cast<unsigned char>(bytes[little ? bytes.size() - 1 - at : at]);
        return value;
    };
    bool const big_tiff = number(head.substr(2, 2)) == 43;
    std::size_t const count_bytes = big_tiff ? 8 : 2;
    std::size_t const entry_bytes = big_tiff ? 20 : 12;
    std::size_t const value_at = big_tiff ? 12 : 8;
    std::size_t const value_bytes = big_tiff ? 8 : 4;
    if (head.size() < (big_tiff ? 16u : 8u))
        return std::nullopt;
    std::uint64_t const directory = big_tiff ? number(head.substr(8, 8)) : number(head.substr(4, 4));
    auto count_field = read(directory, count_bytes);
    if (count_field.size() < count_bytes)
        return std::nullopt;
    // Real directories hold a few dozen entries; the ones read here, sorted by tag as the format
    // asks, come among the first.
    constexpr std::uint64_t most_entries = 1024;
    auto const count = std::min(number(count_field), most_entries);
    auto entries = read(directory + count_bytes, static_cast<std::size_t>(count * entry_bytes));
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    std::uint64_t samples = 1;
    std::uint64_t bits = 1;
    for (std::size_t at = 0; at + entry_bytes <= entries.size(); at += entry_bytes) {
        std::string_view entry = std::string_view(entries).substr(at, entry_bytes);
        auto const tag = number(entry.substr(0, 2));
        auto const type = number(entry.substr(2, 2));
        if (tag == 258 && type == 3) {
            // The widest sample counts; a photo's are all alike.
            constexpr std::uint64_t most_samples = 64;
            auto const values = std::min(number(entry.substr(4, count_bytes == 8 ? 8 : 4)), most_samples);
            auto const in_entry = values * 2 <= value_bytes;
            auto const list = in_entry ? std::string(entry.substr(value_at, value_bytes))
                                       : read(number(entry.substr(value_at, value_bytes)), static_cast<std::size_t>(values * 2));
            for (std::size_t value = 0; value + 2 <= list.size() && value < values * 2; value += 2)
                bits = std::max(bits, number(std::string_view(list).substr(value, 2)));
            continue;
        }
        if (tag != 256 && tag != 257 && tag != 277)
            continue;
        std::optional<std::uint64_t> value;
        switch (type) {
        case 3: // SHORT
            value = number(entry.substr(value_at, 2));
            break;
        case 4: // LONG
            value = number(entry.substr(value_at, 4));
            break;
        case 16: // LONG8
            value = number(entry.substr(value_at, 8));
            break;
        default:
            return std::nullopt;
        }
        if (tag == 277)
            samples = std::max<std::uint64_t>(*value, 1);
        else
            (tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return std::nullopt;
    auto const clamp = [](std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX)); };
    return ImageHeader { .size = { clamp(*width), clamp(*height) }, .bands = clamp(samples), .bytes_per_sample = clamp((bits + 7) / 8) };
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
    return pixels_too_wide || image.coefficient_bytes > max_decoded_bytes;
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

std::optional<ImageHeader> read_image_header(ReadAt const& read)
{
    auto head = read(0, 32);
    std::string_view start = head;
    if (start.starts_with("\xFF\xD8"))
        return jpeg_header(read);
    if (start.starts_with("\x89PNG\r\n\x1A\n"))
        return png_header(start);
    if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP")
        return webp_header(start);
    for (std::string_view tiff : { std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4), std::string_view("MM\0+", 4) }) {
        if (start.starts_with(tiff))
            return tiff_header(read, start);
    }
    return std::nullopt;
}

} // namespace velmora::local_files
