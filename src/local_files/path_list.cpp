/*
 * Implements the shared path list: a Builder gathers paths into one byte string plus a vector of
 * end offsets, and build copies both into a single allocation headed by Block. PathList handles
 * share that block through an atomic reference count: a copy adds a reference, a move takes the
 * pointer and leaves the source empty, and release drops one reference, freeing the block on the
 * last. Indexing reads only the offsets, so path i runs from the previous end (or 0) to its own
 * end.
 */
#include "local_files/path_list.hpp"

#include <cstring>
#include <new>

namespace velmora::local_files {

// One allocation: this header, then `count` end offsets, then the paths' bytes back to back.
struct PathList::Block {
    std::atomic<std::size_t> references;
    std::uint32_t count;

    std::uint32_t const* ends() const { return reinterpret_cast<std::uint32_t const*>(this + 1); }
    std::uint32_t* ends() { return reinterpret_cast<std::uint32_t*>(this + 1); }
    char const* bytes() const { return reinterpret_cast<char const*>(ends() + count); }
    char* bytes() { return reinterpret_cast<char*>(ends() + count); }
};

PathList::PathList(PathList const& other) noexcept : m_block(other.m_block)
{
    if (m_block != nullptr)
        m_block->references.fetch_add(1, std::memory_order_relaxed);
}

PathList& PathList::operator=(PathList const& other) noexcept
{
    // The new reference is taken before the old one is dropped, so assigning a list to itself
    // never frees a block it still names.
    if (other.m_block != nullptr)
        other.m_block->references.fetch_add(1, std::memory_order_relaxed);
    release();
    m_block = other.m_block;
    return *this;
}

PathList& PathList::operator=(PathList&& other) noexcept
{
    // Without this check a self-move would release the block and then take back the pointer it had
    // just freed.
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

PathList::~PathList() { release(); }

void PathList::release() noexcept
{
    // The last reference frees the block; the acquire pairs with every other release's decrement,
    // so no use of the bytes by another thread can come after the free.
    if (m_block != nullptr && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
    m_block = nullptr;
}

std::size_t PathList::size() const { return m_block == nullptr ? 0 : m_block->count; }

std::string_view PathList::operator[](std::size_t index) const
{
    auto const* ends = m_block->ends();
    // No bounds check: the list must be non-empty and index below size(). With ends {5, 9}, path 0
    // is bytes 0..5 and path 1 is bytes 5..9, four bytes long.
    auto const begin = index == 0 ? 0 : ends[index - 1];
    return { m_block->bytes() + begin, ends[index] - begin };
}

void PathList::Builder::add(std::string_view path)
{
    m_bytes.append(path);
    // The cast holds only when fits was checked first; the offset is the end of this path in the
    // bytes.
    m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
}

void PathList::Builder::add_joined(std::string_view folder, std::string_view name)
{
    m_bytes.append(folder);
    // An empty folder still gets the separator, so add_joined("", "a") appends "/a".
    if (folder.empty() || folder.back() != '/')
        m_bytes.push_back('/');
    m_bytes.append(name);
    m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
}

PathList PathList::Builder::build()
{
    // An empty builder yields a list with no block, whose size is 0.
    if (m_ends.empty())
        return {};
    auto const count = m_ends.size();
    void* memory = ::operator new(sizeof(Block) + count * sizeof(std::uint32_t) + m_bytes.size());
    // The count starts at 1 for the reference the returned list holds.
    auto* block = new (memory) Block { { 1 }, static_cast<std::uint32_t>(count) };
    std::memcpy(block->ends(), m_ends.data(), count * sizeof(std::uint32_t));
    std::memcpy(block->bytes(), m_bytes.data(), m_bytes.size());
    // Clearing keeps both buffers' capacity for the next list.
    m_bytes.clear();
    m_ends.clear();
    return PathList(block);
}

} // namespace velmora::local_files
