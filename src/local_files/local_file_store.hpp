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
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/guarded.hpp"
#include "local_files/flat_map.hpp"
#include "local_files/path_list.hpp"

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
// native bytes mean equal components. Keeping and hashing the bytes rather than
// std::filesystem::path, which allocates every component, keeps a large folder cheap, and a name
// that is not valid UTF-8 still names exactly its own file. The maps keep them in PathLists.
using NativePath = std::string;

// An image id as the maps keep it: the 16 bytes of its UUID, inline, so a map of a million ids is
// a flat array and keying it copies no text. Its text is the lower-case hyphenated UUID (36
// characters); no other text, not even the same UUID in capitals, names an item.
class ImageId {
public:
    static constexpr std::size_t text_length = 36;

    // The bytes of a version-4 UUID: `random` with the version and variant bits set.
    static ImageId version_4(std::array<std::uint8_t, 16> random)
    {
        random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);
        random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
        ImageId id;
        id.m_bytes = random;
        return id;
    }

    static std::optional<ImageId> from_text(std::string_view text)
    {
        if (text.size() != text_length)
            return std::nullopt;
        ImageId id;
        std::size_t at = 0;
        for (std::size_t i = 0; i < id.m_bytes.size(); ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) {
                if (text[at++] != '-')
                    return std::nullopt;
            }
            auto high = digit_value(text[at++]);
            auto low = digit_value(text[at++]);
            if (high < 0 || low < 0)
                return std::nullopt;
            id.m_bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        return id;
    }

    std::string to_string() const
    {
        constexpr char digits[] = "0123456789abcdef";
        // Where each byte's two digits go: the hyphens sit after bytes 4, 6, 8 and 10.
        constexpr std::array<std::uint8_t, 16> at { 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34 };
        std::string text(text_length, '-');
        char* out = text.data();
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            out[at[i]] = digits[m_bytes[i] >> 4];
            out[at[i] + 1] = digits[m_bytes[i] & 0x0F];
        }
        return text;
    }

    // Two words of the id; random for every id this program draws.
    std::uint64_t low_word() const { return word_at(0); }
    std::uint64_t high_word() const { return word_at(8); }

    friend bool operator==(ImageId const&, ImageId const&) = default;

private:
    static int digit_value(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    std::uint64_t word_at(std::size_t offset) const
    {
        std::uint64_t word = 0;
        std::memcpy(&word, m_bytes.data() + offset, sizeof word);
        return word;
    }

    std::array<std::uint8_t, 16> m_bytes {};
};

struct ImageIdHash {
    std::size_t operator()(ImageId const& id) const noexcept
    {
        // The bytes are random, but a lookup may bring any text: mix both words anyway.
        auto hash = (id.low_word() ^ std::rotl(id.high_word(), 29)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(hash ^ (hash >> 31));
    }
};

template <typename Value>
using ByImageId = FlatMap<ImageId, Value, ImageIdHash>;
using ImageIdSet = FlatSet<ImageId, ImageIdHash>;

// What ids_by_path keeps for a path: the id it names, and how many registered items refer to it
// (as their primary, or as one of their companions). The count tells in one step, when items go,
// whether another item still refers to one of their paths.
struct PathUse {
    ImageId id;
    std::uint32_t items = 0;
};

using IdsByPath = FlatMap<PathRef, PathUse, PathHash, PathEqual>;

// Which sources hold which items, and how many sources hold each item, so that dropping a source
// finds the items no other source holds without looking through the other sources.
class SourceItems {
public:
    // Adds the ids to the source's set, creating the set.
    void add(std::string const& source_id, std::span<ImageId const> ids);
    // Removes the source's set and returns the ids that no other source holds.
    std::vector<ImageId> drop_source(std::string const& source_id);
    // Forgets every source's items.
    void clear();

private:
    std::unordered_map<std::string, ImageIdSet> m_by_source;
    ByImageId<std::uint32_t> m_holders;
};

class LocalFileStore {
public:
    Guarded<ByImageId<PathRef>> paths_by_id;
    Guarded<IdsByPath> ids_by_path;
    Guarded<ByImageId<PathSpan>> companions_by_id;
    Guarded<std::map<std::string, ImportSourceRecord>> sources;
    Guarded<std::unordered_map<NativePath, std::string>> source_ids_by_root;
    Guarded<SourceItems> items_by_source;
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
