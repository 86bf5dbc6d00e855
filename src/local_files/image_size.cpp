#include "local_files/image_size.hpp"

#include <string_view>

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

} // namespace

std::string pixel_size_text(PixelSize size)
{
    return std::to_string(size.width) + " × " + std::to_string(size.height);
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
    return std::nullopt;
}

} // namespace velmora::local_files
