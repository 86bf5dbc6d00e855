/*
 * Reads a DNG's orientation the TIFF way. It checks the byte-order mark and the value 42, follows
 * the first directory's offset, and scans that directory's twelve-byte entries for tag 0x0112 of
 * type SHORT. Every read goes through read_at, which checks bounds against the file size first, so
 * a short, foreign or damaged file yields 1.
 */
#include "export/dng_orientation.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

#include "common/read_file.hpp"

namespace velmora::exports {
namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t short_type = 3;

// Reads exactly `length` bytes at `offset`; false when the file is shorter or unreadable.
bool read_at(RegularFile const& file, std::uint64_t offset, unsigned char* into, std::size_t length)
{
    // Written as a subtraction so that offset plus length cannot overflow; the first test already
    // keeps offset at most the size.
    if (offset > file.size() || length > file.size() - offset)
        return false;
    while (length > 0) {
        auto got = ::pread(file.descriptor(), into, length, static_cast<off_t>(offset));
        // An interrupted read is retried, while an error or zero bytes ends the read as a failure
        // instead of looping.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

int dng_orientation(std::filesystem::path const& dng)
{
    // Never through a link or into a FIFO: the photo may have been swapped since the scan.
    auto opened = open_resolved_regular_file(dng);
    if (!opened)
        return 1;
    auto const& in = *opened;
    std::array<unsigned char, 8> header {};
    if (!read_at(in, 0, header.data(), header.size()))
        return 1;
    bool little = header[0] == 'I' && header[1] == 'I';
    bool big = header[0] == 'M' && header[1] == 'M';
    if (!little && !big)
        return 1;
    auto u16 = [&](unsigned char const* p) {
        return static_cast<std::uint16_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    auto u32 = [&](unsigned char const* p) {
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    };
    if (u16(&header[2]) != 42)
        return 1;
    std::uint64_t offset = u32(&header[4]);
    std::array<unsigned char, 2> count_bytes {};
    if (!read_at(in, offset, count_bytes.data(), 2))
        return 1;
    offset += 2;
    auto count = u16(count_bytes.data());
    for (std::uint16_t i = 0; i < count; ++i) {
        std::array<unsigned char, 12> entry {};
        if (!read_at(in, offset, entry.data(), entry.size()))
            return 1;
        offset += entry.size();
        if (u16(&entry[0]) == orientation_tag && u16(&entry[2]) == short_type) {
            // A SHORT value sits in the first two bytes of the value field, at entry byte 8;
            // values outside 1-8 fall back to 1.
            int value = u16(&entry[8]);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

} // namespace velmora::exports
