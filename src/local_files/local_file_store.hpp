#pragma once
// The local library's shared state for the life of the process: which local image files the user
// brought in, under which opaque image id each item (a primary file and its companions) is known
// to the interface, and the import sources that hold them. Nothing here is saved except folder
// sources, which go to "import-sources.json".
//
// Each member sits behind its own lock; a use that ends abnormally poisons that lock, and every
// later use reports the member's text below. Any thread; `import_lock` serialises every change of
// the library (picks, rescans, forget, clear) and is held for the whole of one; `sources_file` is
// held by a save of "import-sources.json" through its write, and by the load that sets an
// unreadable file aside, and is taken by nothing else; every
// other member lock is held only for the map operation at hand, and never across a wait.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/guarded.hpp"

namespace velmora::local_files {

namespace lock_texts {
inline constexpr char const* paths_by_id = "Failed to lock local file path store";
inline constexpr char const* ids_by_path = "Failed to lock local file id store";
inline constexpr char const* companions_by_id = "Failed to lock paired path store";
inline constexpr char const* sources = "Failed to lock import sources";
inline constexpr char const* source_ids_by_root = "Failed to lock import source roots";
inline constexpr char const* items_by_source = "Failed to lock import source items";
inline constexpr char const* import_state = "Failed to lock import state";
inline constexpr char const* sources_loaded = "Failed to lock import source load state";
inline constexpr char const* sources_file = "Failed to lock import sources file";
} // namespace lock_texts

enum class ImportSourceKind {
    File,
    Folder,
};

// The in-memory form of an import source.
struct ImportSourceRecord {
    std::string id;
    std::string name;
    ImportSourceKind kind = ImportSourceKind::File;
    std::optional<std::filesystem::path> root; // canonical folder; none for a file source
    bool recursive = false;
    std::uint64_t item_count = 0;
    std::optional<std::uint64_t> last_synced_at; // seconds since the epoch
    std::string last_scan_status = "pending";    // "pending", "ok", "warning" or "cleared"
    std::optional<std::string> warning;
};

// Every path kept here is canonical (no ".", "..", doubled or trailing separators), so equal
// native bytes mean equal components. Keeping and hashing the bytes (NativePath) rather than
// std::filesystem::path, which allocates every component, keeps a 20,000-file folder cheap, and a
// name that is not valid UTF-8 still names exactly its own file.
using NativePath = std::string;

// An image id as the maps keep it: the 36 characters of its text held inline, so a scan of a large
// folder keys and fills four maps per item without a heap copy of the id each time. Every id this
// program hands out is a 36-character text; a text of any other length names no item.
class ImageId {
public:
    static constexpr std::size_t length = 36;

    static std::optional<ImageId> from_text(std::string_view text)
    {
        if (text.size() != length)
            return std::nullopt;
        ImageId id;
        std::memcpy(id.m_chars.data(), text.data(), length);
        return id;
    }

    std::string_view text() const { return { m_chars.data(), length }; }
    std::string to_string() const { return std::string(text()); }

    friend bool operator==(ImageId const&, ImageId const&) = default;

private:
    std::array<char, length> m_chars {};
};

struct ImageIdHash {
    std::size_t operator()(ImageId const& id) const noexcept
    {
        // Mixes every character in five word-sized loads; cheaper than hashing the text byte by byte.
        auto const text = id.text();
        std::uint64_t hash = 0;
        for (std::size_t at = 0; at < ImageId::length; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, ImageId::length - at));
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
            hash ^= hash >> 29;
        }
        return static_cast<std::size_t>(hash);
    }
};

template <typename Value>
using ByImageId = std::unordered_map<ImageId, Value, ImageIdHash>;
using ImageIdSet = std::unordered_set<ImageId, ImageIdHash>;

class LocalFileStore {
public:
    Guarded<ByImageId<NativePath>> paths_by_id;
    Guarded<std::unordered_map<NativePath, ImageId>> ids_by_path;
    Guarded<ByImageId<std::vector<NativePath>>> companions_by_id;
    Guarded<std::map<std::string, ImportSourceRecord>> sources;
    Guarded<std::unordered_map<NativePath, std::string>> source_ids_by_root;
    Guarded<std::unordered_map<std::string, ImageIdSet>> items_by_source;
    Guarded<std::monostate> import_lock;
    Guarded<bool> sources_loaded;

    // Saves of "import-sources.json" write a snapshot of `sources` taken under its lock, so a
    // listing never waits for the disk. Each snapshot takes the next number while `sources` is
    // held; `sources_file` keeps the number of the snapshot the file holds, so an older snapshot
    // never replaces a newer file.
    std::atomic<std::uint64_t> sources_snapshots { 0 };
    Guarded<std::uint64_t> sources_file;
    // Tells the user something they must know about the file (that an unreadable one was set
    // aside, and where). Set once before the first command; called from any thread.
    std::function<void(std::string const& text)> report_notice = [](std::string const&) {};
};

} // namespace velmora::local_files
