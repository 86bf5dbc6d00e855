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

std::optional<PixelSize> jpeg_size(ReadAt const& read)
{
    // Any real file reaches its frame header within a few dozen segments; a file made of
    // millions of empty ones is not worth reading to the end.
    constexpr int most_segments = 4096;
    std::uint64_t at = 2;
    for (int segment = 0; segment < most_segments; ++segment) {
        auto head = read(at, 4);
        if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF)
            return std::nullopt;
        auto marker = static_cast<unsigned char>(head[1]);
        if (marker == 0xFF) { // a fill byte before the marker
            at += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || head.size() < 4) // the image ends or its data begins
            return std::nullopt;
        auto length = big_endian(std::string_view(head).substr(2, 2));
        if (length < 2)
            return std::nullopt;
        if (is_frame_header(marker)) {
            auto frame = read(at + 4, 5); // precision, height, width
            if (frame.size() < 5)
                return std::nullopt;
            return PixelSize { big_endian(std::string_view(frame).substr(3, 2)), big_endian(std::string_view(frame).substr(1, 2)) };
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PixelSize> png_size(std::string_view head)
{
    if (head.size() < 24 || head.substr(12, 4) != "IHDR")
        return std::nullopt;
    return PixelSize { big_endian(head.substr(16, 4)), big_endian(head.substr(20, 4)) };
}

std::optional<PixelSize> webp_size(std::string_view head)
{
    if (head.size() < 30)
        return std::nullopt;
    auto chunk = head.substr(12, 4);
    auto data = head.substr(20);
    if (chunk == "VP8 " && data.substr(3, 3) == "\x9d\x01\x2a")
        return PixelSize { little_endian(data.substr(6, 2)) & 0x3FFF, little_endian(data.substr(8, 2)) & 0x3FFF };
    if (chunk == "VP8L" && static_cast<unsigned char>(data[0]) == 0x2F) {
        auto bits = little_endian(data.substr(1, 4));
        return PixelSize { (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1 };
    }
    if (chunk == "VP8X")
        return PixelSize { little_endian(data.substr(4, 3)) + 1, little_endian(data.substr(7, 3)) + 1 };
    return std::nullopt;
}

// A TIFF's size is in its first image directory (IFD0): the ImageWidth (256) and ImageLength
// (257) entries, each a SHORT or LONG (or LONG8 in a BigTIFF) whose value sits in the entry.
std::optional<PixelSize> tiff_size(ReadAt const& read, std::string_view head)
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
    if (head.size() < (big_tiff ? 16u : 8u))
        return std::nullopt;
    std::uint64_t const directory = big_tiff ? number(head.substr(8, 8)) : number(head.substr(4, 4));
    auto count_field = read(directory, count_bytes);
    if (count_field.size() < count_bytes)
        return std::nullopt;
    // Real directories hold a few dozen entries; ImageWidth and ImageLength, sorted by tag as
    // the format asks, come among the first.
    constexpr std::uint64_t most_entries = 1024;
    auto const count = std::min(number(count_field), most_entries);
    auto entries = read(directory + count_bytes, static_cast<std::size_t>(count * entry_bytes));
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    for (std::size_t at = 0; at + entry_bytes <= entries.size(); at += entry_bytes) {
        std::string_view entry = std::string_view(entries).substr(at, entry_bytes);
        auto const tag = number(entry.substr(0, 2));
        if (tag != 256 && tag != 257)
            continue;
        std::optional<std::uint64_t> value;
        switch (number(entry.substr(2, 2))) {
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
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return std::nullopt;
    auto const clamp = [](std::uint64_t side) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(side, UINT32_MAX)); };
    return PixelSize { clamp(*width), clamp(*height) };
}

} // namespace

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

std::optional<PixelSize> claimed_pixel_size(ReadAt const& read)
{
    auto head = read(0, 32);
    std::string_view start = head;
    if (start.starts_with("\xFF\xD8"))
        return jpeg_size(read);
    if (start.starts_with("\x89PNG\r\n\x1A\n"))
        return png_size(start);
    if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP")
        return webp_size(start);
    for (std::string_view tiff : { std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4), std::string_view("MM\0+", 4) }) {
        if (start.starts_with(tiff))
            return tiff_size(read, start);
    }
    return std::nullopt;
}

} // namespace velmora::local_files
