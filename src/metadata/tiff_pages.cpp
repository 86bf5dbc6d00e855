/*
 * Counts the pages of a TIFF or BigTIFF by following its chain of directory offsets from the
 * header, reading with pread so the descriptor's own position is never moved. A header without
 * "II" or "MM" and version 42 or 43 gives 0. The walk stops at a zero offset, a failed read or an
 * offset already visited. It also stops once the count passes `limit`, so it can return `limit +
 * 1` to mean more than `limit`.
 */
#include "metadata/tiff_pages.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <unistd.h>

namespace velmora::metadata {
namespace {

struct TiffReader {
    int descriptor;
    bool little_endian;

    // `size` bytes at `offset` as an unsigned number in the file's byte order.
    std::optional<std::uint64_t> number(std::uint64_t offset, std::size_t size) const
    {
        std::array<unsigned char, 8> bytes {};
        std::size_t filled = 0;
        while (filled < size) {
            auto got = ::pread(descriptor, bytes.data() + filled, size - filled, static_cast<off_t>(offset + filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            filled += static_cast<std::size_t>(got);
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Little-endian bytes are taken from last to first, so the shift builds the value
            // either way: "2A 00" in an "II" file gives 42.
            auto const byte = bytes[little_endian ? size - 1 - i : i];
            value = value << 8 | byte;
        }
        return value;
    }
};

} // namespace

std::size_t count_tiff_pages(int descriptor, std::size_t limit)
{
    std::array<unsigned char, 4> magic {};
    if (::pread(descriptor, magic.data(), magic.size(), 0) != static_cast<ssize_t>(magic.size()))
        return 0;
    bool const little = magic[0] == 'I' && magic[1] == 'I';
    if (!little && !(magic[0] == 'M' && magic[1] == 'M'))
        return 0;
    TiffReader const reader { descriptor, little };
    auto const version = reader.number(2, 2);
    // 42: classic TIFF, 4-byte offsets and 12-byte entries; 43: BigTIFF, 8-byte offsets and
    // 20-byte entries. Raw formats with other versions are not TIFF chains ExifTool walks alike.
    if (!version || (*version != 42 && *version != 43))
        return 0;
    bool const big = *version == 43;
    std::size_t const offset_size = big ? 8 : 4;
    std::size_t const count_size = big ? 8 : 2;
    std::uint64_t const entry_size = big ? 20 : 12;

    // The first directory's offset follows the version: at byte 4 in classic TIFF, at byte 8 in
    // BigTIFF.
    auto next = reader.number(big ? 8 : 4, offset_size);
    std::unordered_set<std::uint64_t> seen;
    std::size_t pages = 0;
    while (next && *next != 0 && pages <= limit && seen.insert(*next).second) {
        auto const entries = reader.number(*next, count_size);
        if (!entries)
            break;
        // A directory counts once its entry count is read, even if the next offset then cannot be
        // read.
        ++pages;
        // The next offset lies after the count and the entries: a classic directory at 8 with 10
        // entries gives 8 + 2 + 120 = 130.
        next = reader.number(*next + count_size + *entries * entry_size, offset_size);
    }
    return pages;
}

} // namespace velmora::metadata
