#pragma once
// A JPEG's markers, found in data read a block at a time, the way libjpeg finds them. This owns
// the reading (blocks, their sizes, how far and how much may be read) and the search for the next
// marker; what a marker means and where a walk stops belong to the callers: the image header
// reader (frame and scan headers up to the first scan, also for each JPEG strip of a TIFF) and the
// export's walk through a file's pictures. Any thread; a reader serves one walk at a time.
#include <cstdint>
#include <optional>
#include <string>

#include "local_files/image_size.hpp"

namespace velmora::local_files {

inline constexpr std::uint8_t start_of_image = 0xD8;
inline constexpr std::uint8_t end_of_image = 0xD9;
inline constexpr std::uint8_t start_of_scan = 0xDA;

// How large a reader's first block is. The headers before a first scan mostly end within 2 KiB,
// so a reader of headers starts there and doubles up to the largest block, and the headers of
// thousands of strips take little reading. A walk through whole pictures and their scans reads
// the largest blocks from the start.
enum class FirstBlock { Small, Largest };

// The end to give a reader that stops only where the data does.
inline constexpr std::uint64_t until_data_ends = UINT64_MAX;

// Data read a block at a time and kept while the walk stays inside the block: fill bytes, small
// segments and a scan's data are looked at in memory, not with a read per byte, and the body of a
// segment that is passed over is not read. Blocks grow to a mebibyte at most, so a chain of
// millions of segments or fill bytes takes a few thousand reads. Nothing at or past `end` is read.
// `budget`, when given, is what may still be read, shared by the readers of one file; once it is
// spent the data ends there for them.
class BlockReader {
public:
    BlockReader(ReadAt const& read, FirstBlock first, std::uint64_t end, std::uint64_t* budget = nullptr);

    std::uint64_t end() const { return m_end; }

    // The byte at `at`; nothing past the end of the data.
    std::optional<std::uint8_t> byte(std::uint64_t at);

    // The two bytes at `at` as a big-endian number (a segment's length); nothing past the end.
    std::optional<std::uint32_t> word(std::uint64_t at);

    // The offset of the first 0xFF at or after `at`; nothing when the data ends before one.
    std::optional<std::uint64_t> next_ff(std::uint64_t at);

    // Up to `count` bytes from `at`, fewer at the end of the data. A piece that starts inside the
    // current block, or right after it, is read on through the blocks as a walk forward would
    // read it; one anywhere else is read in one piece of its own, and the blocks stay where the
    // walk is.
    std::string bytes(std::uint64_t at, std::size_t count);

private:
    bool load(std::uint64_t at);
    std::string read_counted(std::uint64_t at, std::size_t wanted);

    ReadAt const& m_read;
    std::uint64_t m_end;
    std::uint64_t* m_budget;
    std::size_t m_next_block;
    std::string m_block;
    std::uint64_t m_start = 0;
};

struct Marker {
    std::uint64_t at; // the 0xFF right before the code
    std::uint8_t code;
};

// Whether a JPEG's start of image (0xFF 0xD8) is at `at`.
[[nodiscard]] bool starts_jpeg(BlockReader& data, std::uint64_t at);

// The next marker at or after `at`, found as libjpeg finds it: bytes other than 0xFF (stray bytes
// between segments, which libjpeg warns about and passes, or a scan's data) are passed over, then
// any number of 0xFF fill bytes. So are the markers that stand alone, carrying no length and
// ending nothing: the 0x00 that stuffs a 0xFF inside a scan's data, restart markers (D0 to D7)
// and TEM (01). Nothing when the data ends first.
[[nodiscard]] std::optional<Marker> next_marker(BlockReader& data, std::uint64_t at);

} // namespace velmora::local_files
