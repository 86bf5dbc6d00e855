/*
 * Reads a JPEG's bytes through the caller's ReadAt, a block at a time, and finds its markers. One
 * block is kept, and byte, word, next_ff and bytes look at it in memory while the walk stays
 * inside it. Blocks start small or at the largest size and double up to a mebibyte. Every read
 * goes through read_counted, which clips it to the end and to the shared budget. next_marker
 * builds on next_ff and byte to pass stray bytes, fill bytes and markers that stand alone.
 */
#include "local_files/jpeg_markers.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::local_files {
namespace {

constexpr std::size_t smallest_block = 2048;
constexpr std::size_t largest_block = 1024 * 1024;

bool stands_alone(std::uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

} // namespace

BlockReader::BlockReader(ReadAt const& read, FirstBlock first, std::uint64_t end, std::uint64_t* budget)
    : m_read(read)
    , m_end(end)
    , m_budget(budget)
    , m_next_block(first == FirstBlock::Small ? smallest_block : largest_block)
{
}

std::optional<std::uint8_t> BlockReader::byte(std::uint64_t at)
{
    if (!load(at))
        return std::nullopt;
    // load has made sure `at` lies inside the block, so this index is within it.
    return static_cast<std::uint8_t>(m_block[static_cast<std::size_t>(at - m_start)]);
}

std::optional<std::uint32_t> BlockReader::word(std::uint64_t at)
{
    auto const high = byte(at);
    auto const low = byte(at + 1);
    if (!high || !low)
        return std::nullopt;
    // Example: bytes 0x01 0x2C give 300.
    return std::uint32_t { *high } << 8 | *low;
}

std::optional<std::uint64_t> BlockReader::next_ff(std::uint64_t at)
{
    while (load(at)) {
        auto const from = static_cast<std::size_t>(at - m_start);
        // memchr looks only through the rest of the current block; on a miss the search goes on at
        // the byte right after it, which load reads as a new block.
        if (auto const* found = std::memchr(m_block.data() + from, 0xFF, m_block.size() - from))
            return m_start + static_cast<std::uint64_t>(static_cast<char const*>(found) - m_block.data());
        at = m_start + m_block.size();
    }
    return std::nullopt;
}

std::string BlockReader::bytes(std::uint64_t at, std::size_t count)
{
    // An offset equal to the block's end still counts, since load reads the next block from there;
    // any other offset is read directly, leaving the kept block and its growth untouched.
    bool const walks_on = at >= m_start && at - m_start <= m_block.size();
    if (!walks_on)
        return read_counted(at, count);
    std::string taken;
    while (taken.size() < count && load(at)) {
        auto const from = static_cast<std::size_t>(at - m_start);
        auto const piece = std::min(count - taken.size(), m_block.size() - from);
        taken.append(m_block, from, piece);
        at += piece;
    }
    return taken;
}

bool BlockReader::load(std::uint64_t at)
{
    if (at >= m_start && at - m_start < m_block.size())
        return true;
    auto block = read_counted(at, m_next_block);
    // An empty read (past the end, budget spent or nothing returned) means no data here.
    if (block.empty())
        return false;
    m_block = std::move(block);
    m_start = at;
    // Sizes grow 2048, 4096, … up to 1 MiB.
    m_next_block = std::min(m_next_block * 2, largest_block);
    return true;
}

// Up to `wanted` bytes from `at`, within the end and the budget, the budget charged with them.
std::string BlockReader::read_counted(std::uint64_t at, std::size_t wanted)
{
    std::uint64_t allowed = at < m_end ? m_end - at : 0;
    if (m_budget != nullptr)
        allowed = std::min(allowed, *m_budget);
    if (allowed == 0)
        return {};
    auto got = m_read(at, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, allowed)));
    // The budget is charged with what was returned, not with what was asked for.
    if (m_budget != nullptr)
        *m_budget -= got.size();
    return got;
}

bool starts_jpeg(BlockReader& data, std::uint64_t at) { return data.byte(at) == 0xFF && data.byte(at + 1) == start_of_image; }

std::optional<Marker> next_marker(BlockReader& data, std::uint64_t at)
{
    for (;;) {
        auto const ff = data.next_ff(at);
        if (!ff)
            return std::nullopt;
        auto code_at = *ff + 1;
        auto code = data.byte(code_at);
        // Fill bytes are passed one by one; if the data ends among them, `code` is empty and
        // nothing is returned.
        while (code == 0xFF)
            code = data.byte(++code_at);
        if (!code)
            return std::nullopt;
        // After fill bytes, the marker's offset is the last 0xFF, the one right before the code.
        if (!stands_alone(*code))
            return Marker { code_at - 1, *code };
        at = code_at + 1;
    }
}

} // namespace velmora::local_files
