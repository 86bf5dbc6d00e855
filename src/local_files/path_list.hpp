#pragma once
// Paths as the library keeps them: canonical native bytes, many to one allocation. A scan keeps
// the paths of a folder's items in one list, and every map entry that names one of them (path to
// id, id to primary, id to companions) holds a counted reference into that list. So a path is
// stored once however many maps name it, and a folder of files costs one allocation rather than
// one per file and map. A list never changes once built and goes with its last reference.
// References are held under different locks, so the count is atomic; the rest is read-only.
// Any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::local_files {

class PathList {
public:
    // The most bytes of paths one list holds (its offsets are 32-bit).
    static constexpr std::size_t max_bytes = UINT32_MAX;

    PathList() = default;
    PathList(PathList const& other) noexcept;
    PathList(PathList&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PathList& operator=(PathList const& other) noexcept;
    PathList& operator=(PathList&& other) noexcept;
    ~PathList();

    std::size_t size() const;
    std::string_view operator[](std::size_t index) const;

    // Collects paths and builds a list of them; keeps its buffers from one list to the next.
    class Builder {
    public:
        std::size_t size() const { return m_ends.size(); }
        // Whether `bytes` more bytes of paths fit in the list being collected.
        bool fits(std::size_t bytes) const { return m_bytes.size() + bytes <= max_bytes; }
        // Appends a path that must fit.
        void add(std::string_view path);
        // Appends `folder` + "/" + `name`, without doubling a separator that ends `folder`.
        void add_joined(std::string_view folder, std::string_view name);
        // The paths added since the last build, as one list; the builder starts empty again.
        PathList build();

    private:
        std::string m_bytes;
        std::vector<std::uint32_t> m_ends;
    };

private:
    struct Block;
    explicit PathList(Block* block) : m_block(block) {}
    void release() noexcept;

    Block* m_block = nullptr;
};

// One path of a list.
struct PathRef {
    PathList list;
    std::uint32_t index = 0;

    std::string_view view() const { return list[index]; }
};

// Consecutive paths of a list: an item's companions, in companion order.
struct PathSpan {
    PathList list;
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t index) const { return list[first + index]; }
    PathRef ref(std::size_t index) const { return { list, static_cast<std::uint32_t>(first + index) }; }
};

// Paths hash and compare by their bytes, so a map keyed by PathRef is looked up by a string_view.
struct PathHash {
    std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view> {}(path); }
    std::size_t operator()(PathRef const& path) const noexcept { return (*this)(path.view()); }
};

struct PathEqual {
    bool operator()(PathRef const& kept, std::string_view path) const noexcept { return kept.view() == path; }
    bool operator()(PathRef const& kept, PathRef const& path) const noexcept { return kept.view() == path.view(); }
};

} // namespace velmora::local_files
