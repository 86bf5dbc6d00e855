#include "metadata/packed_metadata.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <zlib.h>

#include "local_files/image_size.hpp"

namespace velmora::metadata {
namespace {

constexpr std::size_t window_size = 64 * 1024;

// The file read front to back through one buffer, so a file of a million small chunks costs a
// read per buffer, not per chunk.
class FileWindow {
public:
    explicit FileWindow(RegularFile const& file) : m_read(local_files::reader_of(file)) {}

    // What the file holds from `offset` on, up to a window's worth; empty at its end or on an error.
    std::string_view from(std::uint64_t offset)
    {
        if (offset >= m_start && offset < m_start + m_buffer.size())
            return std::string_view(m_buffer).substr(offset - m_start);
        m_buffer = m_read(offset, window_size);
        m_start = offset;
        return m_buffer;
    }

    // Exactly `size` bytes (at most a window) at `offset`, or nothing when the file ends first.
    std::optional<std::string_view> bytes(std::uint64_t offset, std::size_t size)
    {
        auto held = from(offset);
        if (held.size() < size && offset != m_start) {
            m_buffer.clear(); // read again from `offset`, so the window starts there
            held = from(offset);
        }
        if (held.size() < size)
            return std::nullopt;
        return held.substr(0, size);
    }

    // Where the first NUL byte lies in [`offset`, `end`), if anywhere.
    std::optional<std::uint64_t> nul_between(std::uint64_t offset, std::uint64_t end)
    {
        while (offset < end) {
            auto held = from(offset).substr(0, end - offset);
            if (held.empty())
                return std::nullopt;
            if (auto at = held.find('\0'); at != std::string_view::npos)
                return offset + at;
            offset += held.size();
        }
        return std::nullopt;
    }

private:
    local_files::ReadAt m_read;
    std::string m_buffer;
    std::uint64_t m_start = 0;
};

std::uint32_t big_endian_u32(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// How many bytes the zlib stream in [`offset`, `end`) unpacks to, counted up to `budget + 1`.
// The unpacked bytes are thrown away as they come.
std::uint64_t unpacked_size(FileWindow& file, std::uint64_t offset, std::uint64_t end, std::uint64_t budget)
{
    z_stream stream {};
    if (::inflateInit(&stream) != Z_OK)
        return 0;
    std::array<unsigned char, window_size> scratch {};
    std::uint64_t unpacked = 0;
    int status = Z_OK;
    while (status == Z_OK && unpacked <= budget && offset < end) {
        auto packed = file.from(offset).substr(0, end - offset);
        if (packed.empty())
            break;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        // Unpacks all of this input, a scratch buffer at a time, unless the budget runs out or
        // the stream ends (or breaks) first.
        while (status == Z_OK && unpacked <= budget && stream.avail_in > 0) {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            status = ::inflate(&stream, Z_NO_FLUSH);
            unpacked += scratch.size() - stream.avail_out;
        }
        offset += packed.size() - stream.avail_in;
        if (stream.avail_in == packed.size())
            break; // nothing taken: a stream that cannot go on
    }
    ::inflateEnd(&stream);
    return unpacked;
}

// Where the packed data of a chunk starts, when the chunk holds packed metadata that a reader
// unpacks; `data` and `end` bound the chunk's data.
std::optional<std::uint64_t> packed_data_start(FileWindow& file, std::string_view type, std::uint64_t data, std::uint64_t end)
{
    if (type == "zTXt" || type == "iCCP") {
        // A keyword, a NUL, the method (0: zlib), then the stream.
        auto nul = file.nul_between(data, end);
        if (!nul || *nul + 2 > end)
            return std::nullopt;
        auto method = file.bytes(*nul + 1, 1);
        return method && (*method)[0] == 0 ? std::optional(*nul + 2) : std::nullopt;
    }
    if (type == "iTXt") {
        // A keyword, a NUL, the compression flag and method, a language, a NUL, a translated
        // keyword of any length, a NUL, then the text: packed when the flag is set and the
        // method is 0.
        auto keyword_end = file.nul_between(data, end);
        if (!keyword_end || *keyword_end + 3 > end)
            return std::nullopt;
        auto flags = file.bytes(*keyword_end + 1, 2);
        if (!flags || (*flags)[0] == 0 || (*flags)[1] != 0)
            return std::nullopt;
        auto language_end = file.nul_between(*keyword_end + 3, end);
        if (!language_end)
            return std::nullopt;
        auto translated_end = file.nul_between(*language_end + 1, end);
        if (!translated_end)
            return std::nullopt;
        return *translated_end + 1;
    }
    if (type == "eXIf" || type == "zxIf") {
        // EXIF that starts with a NUL is packed after a header of five bytes.
        auto first = file.bytes(data, 1);
        return first && (*first)[0] == 0 ? std::optional(data + 5) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::uint64_t unpacked_metadata_bytes(RegularFile const& photo, std::uint64_t limit)
{
    FileWindow file(photo);
    auto signature = file.bytes(0, 8);
    if (!signature)
        return 0;
    std::string_view const rest_of_signature = "\r\n\x1a\n";
    std::string_view const kind = signature->substr(1, 3);
    auto const first = static_cast<unsigned char>((*signature)[0]);
    bool const is_png = first == 0x89 && kind == "PNG";
    bool const is_mng = first == 0x8a && kind == "MNG";
    bool const is_jng = first == 0x8b && kind == "JNG";
    if (!(is_png || is_mng || is_jng) || signature->substr(4) != rest_of_signature)
        return 0;
    std::string_view const end_type = is_mng ? "MEND" : "IEND";

    std::uint64_t unpacked = 0;
    std::uint64_t offset = 8;
    while (unpacked <= limit) {
        auto header = file.bytes(offset, 8);
        if (!header)
            break;
        std::uint32_t const length = big_endian_u32(*header);
        std::string const type(header->substr(4, 4));
        // Longer chunks are not PNG: a reader stops there, as at the end.
        if (length > 0x7fff'ffffU || type == end_type)
            break;
        std::uint64_t const data = offset + 8;
        std::uint64_t const end = data + length;
        if (auto packed = packed_data_start(file, type, data, end); packed && *packed < end)
            unpacked += unpacked_size(file, *packed, end, limit - unpacked);
        offset = end + 4; // past the chunk's CRC
    }
    return unpacked;
}

} // namespace velmora::metadata
