#include "local_files/image_ids.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <openssl/rand.h>

#include "common/text.hpp"

namespace velmora::local_files {
namespace {

struct SupportedType {
    std::string_view extension;
    std::string_view mime_type;
    std::string_view upper_extension;
};

constexpr std::array<SupportedType, 8> supported_types { {
    { "jpg", "image/jpeg", "JPG" },
    { "jpeg", "image/jpeg", "JPEG" },
    { "png", "image/png", "PNG" },
    { "webp", "image/webp", "WEBP" },
    { "tif", "image/tiff", "TIF" },
    { "tiff", "image/tiff", "TIFF" },
    { "heic", "image/heic", "HEIC" },
    { "dng", "image/x-adobe-dng", "DNG" },
} };

// Image ids are drawn in bulk: one call to the system generator per 256 ids, since each call
// costs a process-id check and a lock, which dominated scanning a large folder. The bytes come
// from the same cryptographic generator as every other id of the program.
class ImageIdSource {
public:
    Result<ImageId> next()
    {
        if (m_used == m_bytes.size()) {
            if (RAND_bytes(m_bytes.data(), static_cast<int>(m_bytes.size())) != 1)
                return fail("the system's random generator failed");
            m_used = 0;
        }
        std::array<std::uint8_t, 16> drawn;
        std::copy_n(m_bytes.data() + m_used, drawn.size(), drawn.begin());
        // Drawn bytes are used once; wipe them so a later copy of the buffer cannot reveal ids.
        std::fill_n(m_bytes.data() + m_used, drawn.size(), 0);
        m_used += drawn.size();
        return ImageId::version_4(drawn);
    }

private:
    std::array<unsigned char, 16 * 256> m_bytes {};
    std::size_t m_used = m_bytes.size();
};

Result<ImageId> new_image_id()
{
    thread_local ImageIdSource source;
    return source.next();
}

std::string_view supported_mime_type(std::string_view lower_extension)
{
    for (auto const& type : supported_types) {
        if (type.extension == lower_extension)
            return type.mime_type;
    }
    return {};
}

// No extension the library knows is longer; a scan sorts every name it lists by extension, so
// this is done in place rather than by building the lower-cased text.
constexpr std::size_t longest_known_extension = 4;

// The extension of `name` lower-cased in A-Z into `buffer`, when it is at most as long as the
// longest known one; empty otherwise (and when there is none, as extension_of_name).
std::string_view short_lower_extension(std::string_view name, std::array<char, longest_known_extension>& buffer)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    auto const ext = name.substr(dot + 1);
    if (ext.size() > buffer.size())
        return {};
    // Indexed by the buffer's own bound, which the optimiser can see: a copy bounded only by the
    // check above made it warn of writes past the buffer.
    std::size_t length = 0;
    for (; length < buffer.size() && length < ext.size(); ++length) {
        char const c = ext[length];
        buffer[length] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return { buffer.data(), length };
}

// Maps `path` to `id`, counting one more item that refers to it.
void map_path(IdsByPath& by_path, PathRef path, ImageId const& id)
{
    auto [entry, inserted] = by_path.try_emplace(std::move(path), PathUse { id, 0 });
    entry->second.id = id;
    ++entry->second.items;
}

// Counts one item fewer referring to each path of replaced companion lists. A path that no item
// refers to any more keeps its entry, and so its id, as a change of companions has always left it.
void release_replaced(IdsByPath& by_path, std::span<PathSpan const> replaced)
{
    for (auto const& span : replaced) {
        for (std::size_t i = 0; i < span.size(); ++i) {
            if (auto it = by_path.find(span[i]); it != by_path.end() && it->second.items > 0)
                --it->second.items;
        }
    }
}

// Makes `span` the id's companion list; a list it replaces goes to `replaced`.
void replace_companions(ByImageId<PathSpan>& lists, ImageId const& id, PathSpan span, std::vector<PathSpan>& replaced)
{
    auto [entry, inserted] = lists.try_emplace(id, std::move(span));
    if (!inserted)
        replaced.push_back(std::exchange(entry->second, std::move(span)));
}

// Gives each of `stale` (paths whose id was dropped, while a remaining item still refers to them)
// the id of such an item: the one whose primary it is, else one that lists it as a companion.
// That takes a look through every remaining item, which only a path shared by two items needs.
Status give_remaining_referrers(LocalFileStore& store, std::span<PathRef const> stale)
{
    FlatMap<std::string_view, std::optional<ImageId>, std::hash<std::string_view>> referrers;
    for (auto const& path : stale)
        referrers.try_emplace(path.view());
    auto as_primary = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& primaries) {
        for (auto const& [id, path] : primaries) {
            if (auto it = referrers.find(path.view()); it != referrers.end())
                it->second = id;
        }
    });
    if (!as_primary)
        return fail(as_primary.error());
    auto as_companion = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (auto const& [id, companions] : lists) {
            for (std::size_t i = 0; i < companions.size(); ++i) {
                if (auto it = referrers.find(companions[i]); it != referrers.end() && !it->second)
                    it->second = id; // keeps a primary's id already found
            }
        }
    });
    if (!as_companion)
        return fail(as_companion.error());
    auto remapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) {
        for (auto const& [path, referrer] : referrers) {
            auto it = by_path.find(path);
            if (it == by_path.end())
                continue;
            if (referrer)
                it->second.id = *referrer;
            else
                by_path.erase(it);
        }
    });
    if (!remapped)
        return fail(remapped.error());
    return {};
}

// The ids of one or more items, each added to the source.
Status add_to_source(LocalFileStore& store, std::string const& source_id, std::span<ImageId const> ids)
{
    auto added = with_lock_or(store.items_by_source, lock_texts::items_by_source,
        [&](SourceItems& items) { items.add(source_id, ids); });
    if (!added)
        return fail(added.error());
    return {};
}
} // namespace

std::string extension(std::filesystem::path const& path) { return extension_of_name(path.filename().native()); }

std::string extension_of_name(std::string_view name)
{
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".jpg" alone has none.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::string ext(name.substr(dot + 1));
    if (!is_valid_utf8(ext))
        return {};
    std::ranges::transform(ext, ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

std::string file_name(std::filesystem::path const& path)
{
    auto name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return "Untitled";
    return name;
}

bool is_supported_image(std::filesystem::path const& path) { return is_supported_image_name(path.filename().native()); }

bool is_supported_image_name(std::string_view name) { return !supported_image_type(name).empty(); }

std::string_view supported_image_type(std::string_view name)
{
    if (name.starts_with("._"))
        return {};
    std::array<char, longest_known_extension> buffer;
    auto type = supported_mime_type(short_lower_extension(name, buffer));
    // Every known extension is plain ASCII, so only the rest of the name can fail to be text.
    if (type.empty() || !is_valid_utf8(name))
        return {};
    return type;
}

bool is_sidecar_name(std::string_view name) { return has_extension(name, "xmp"); }

LibraryName classify_library_name(std::string_view name)
{
    std::array<char, longest_known_extension> buffer;
    auto const lower = short_lower_extension(name, buffer);
    if (lower.empty())
        return {};
    for (auto const& type : supported_types) {
        if (type.extension != lower)
            continue;
        // As supported_image_type: every known extension is plain ASCII, so only the rest of
        // the name can fail to be text.
        if (name.starts_with("._"))
            return {};
        if (!is_valid_utf8(name))
            return { {}, {}, false, true };
        return { type.mime_type, type.upper_extension, false };
    }
    if (lower == "xmp")
        return { {}, "XMP", true };
    return {};
}

bool has_extension(std::string_view name, std::string_view lower_extension)
{
    std::array<char, longest_known_extension> buffer;
    return short_lower_extension(name, buffer) == lower_extension;
}

std::string mime_type_of(std::filesystem::path const& path) { return mime_type_of_name(path.filename().native()); }

std::string mime_type_of_name(std::string_view name)
{
    std::array<char, longest_known_extension> buffer;
    auto type = supported_mime_type(short_lower_extension(name, buffer));
    return type.empty() ? "application/octet-stream" : std::string(type);
}

Result<std::filesystem::path> path_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto const id = ImageId::from_text(image_id);
    auto found = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) -> Result<std::filesystem::path> {
        if (!id)
            return fail(unknown_image_id);
        auto it = paths.find(*id);
        if (it == paths.end())
            return fail(unknown_image_id);
        return std::filesystem::path(it->second.view());
    });
    if (!found)
        return fail(found.error());
    return std::move(*found);
}

Result<std::vector<std::filesystem::path>> companions_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto const id = ImageId::from_text(image_id);
    return with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        std::vector<std::filesystem::path> paths;
        if (!id)
            return paths;
        if (auto it = lists.find(*id); it != lists.end()) {
            paths.reserve(it->second.size());
            for (std::size_t i = 0; i < it->second.size(); ++i)
                paths.emplace_back(it->second[i]);
        }
        return paths;
    });
}

Result<std::vector<std::filesystem::path>> write_paths_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto primary = path_for_id(store, image_id);
    if (!primary)
        return fail(primary.error());
    auto companions = companions_for_id(store, image_id);
    if (!companions)
        return fail(companions.error());
    std::vector<std::filesystem::path> targets { *primary };
    for (auto const& companion : *companions) {
        if (extension(companion) != "xmp")
            targets.push_back(companion);
    }
    return targets;
}

Result<std::optional<std::filesystem::path>> jpeg_companion_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto companions = companions_for_id(store, image_id);
    if (!companions)
        return fail(companions.error());
    for (auto const& companion : *companions) {
        auto ext = extension(companion);
        if (ext == "jpg" || ext == "jpeg")
            return std::optional(companion);
    }
    return std::optional<std::filesystem::path> {};
}

Result<std::vector<std::filesystem::path>> sidecar_paths_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto companions = companions_for_id(store, image_id);
    if (!companions)
        return fail(companions.error());
    std::vector<std::filesystem::path> sidecars;
    for (auto const& companion : *companions) {
        if (extension(companion) == "xmp")
            sidecars.push_back(companion);
    }
    return sidecars;
}

Result<std::string> register_primary_path(LocalFileStore& store, std::filesystem::path const& canonical)
{
    std::string_view const bytes = canonical.native();
    auto known = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) -> std::optional<ImageId> {
        auto it = by_path.find(bytes);
        return it == by_path.end() ? std::nullopt : std::optional(it->second.id);
    });
    if (!known)
        return fail(known.error());
    if (*known)
        return (*known)->to_string();

    auto id = new_image_id();
    if (!id)
        return fail("Failed to create image id: " + id.error());
    PathList::Builder builder;
    builder.add(bytes);
    PathRef const path { builder.build(), 0 };
    auto mapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) { map_path(by_path, path, *id); });
    if (!mapped)
        return fail(mapped.error());
    auto stored = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) { paths.insert_or_assign(*id, path); });
    if (!stored)
        return fail(stored.error());
    return id->to_string();
}

Status register_paired(LocalFileStore& store, std::string const& image_id, std::vector<std::filesystem::path> const& companions)
{
    if (companions.empty())
        return {};
    auto const id = ImageId::from_text(image_id);
    if (!id)
        return fail(unknown_image_id);
    PathList::Builder builder;
    for (auto const& companion : companions) {
        std::error_code error;
        auto resolved = std::filesystem::canonical(companion, error);
        builder.add(error ? companion.native() : resolved.native());
    }
    PathSpan span { builder.build(), 0, static_cast<std::uint32_t>(companions.size()) };
    auto mapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) {
        for (std::size_t i = 0; i < span.size(); ++i)
            map_path(by_path, span.ref(i), *id);
    });
    if (!mapped)
        return fail(mapped.error());
    std::vector<PathSpan> replaced;
    auto listed = with_lock_or(store.companions_by_id, lock_texts::companions_by_id,
        [&](auto& lists) { replace_companions(lists, *id, std::move(span), replaced); });
    if (!listed)
        return fail(listed.error());
    if (replaced.empty())
        return {};
    auto released = with_lock_or(store.ids_by_path, lock_texts::ids_by_path,
        [&](IdsByPath& by_path) { release_replaced(by_path, replaced); });
    if (!released)
        return fail(released.error());
    return {};
}

Status add_item_to_source(LocalFileStore& store, std::string const& source_id, std::string const& image_id)
{
    auto const id = ImageId::from_text(image_id);
    if (!id)
        return fail(unknown_image_id);
    return add_to_source(store, source_id, std::span(&*id, 1));
}

Result<std::span<ImageId const>> ScanRegistration::register_items(PathList const& paths, std::span<ScannedItem const> items)
{
    // Ids are drawn before the path lock is taken, one per item; an item whose primary is known
    // already keeps its id and leaves its drawn one unused.
    m_ids.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto id = new_image_id();
        if (!id)
            return fail("Failed to create image id: " + id.error());
        m_ids.push_back(*id);
    }
    m_fresh.assign(items.size(), false);

    // The one map that is read as well as written goes first, item by item in order, so a path
    // met earlier (as a primary or a companion) resolves as it would one item at a time.
    auto mapped = with_lock_or(m_store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto const& item = items[i];
            auto [entry, inserted] = by_path.try_emplace(PathRef { paths, item.first }, PathUse { m_ids[i], 1 });
            if (inserted)
                m_fresh[i] = true;
            else
                m_ids[i] = entry->second.id;
            for (std::uint32_t k = 1; k < item.count; ++k)
                map_path(by_path, PathRef { paths, item.first + k }, m_ids[i]);
        }
    });
    if (!mapped)
        return fail(mapped.error());
    auto stored = with_lock_or(m_store.paths_by_id, lock_texts::paths_by_id, [&](auto& primaries) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (m_fresh[i])
                primaries.insert_or_assign(m_ids[i], PathRef { paths, items[i].first });
        }
    });
    if (!stored)
        return fail(stored.error());
    m_replaced.clear();
    auto listed = with_lock_or(m_store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].count > 1)
                replace_companions(lists, m_ids[i], PathSpan { paths, items[i].first + 1, items[i].count - 1 }, m_replaced);
        }
    });
    if (!listed)
        return fail(listed.error());
    if (!m_replaced.empty()) {
        auto released = with_lock_or(m_store.ids_by_path, lock_texts::ids_by_path,
            [&](IdsByPath& by_path) { release_replaced(by_path, m_replaced); });
        m_replaced.clear();
        if (!released)
            return fail(released.error());
    }
    if (auto added = add_to_source(m_store, m_source_id, m_ids); !added)
        return fail(added.error());
    return std::span<ImageId const>(m_ids);
}

Status clear_source_items(LocalFileStore& store, std::string const& source_id)
{
    // Ids that another source still holds keep every entry; the others are dropped everywhere.
    auto orphaned = with_lock_or(store.items_by_source, lock_texts::items_by_source,
        [&](SourceItems& items) { return items.drop_source(source_id); });
    if (!orphaned)
        return fail(orphaned.error());
    if (orphaned->empty())
        return {};
    ImageIdSet dropped;
    dropped.reserve(orphaned->size());
    for (auto const& id : *orphaned)
        dropped.insert(id);

    std::vector<PathRef> released;
    auto primaries = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) {
        for (auto const& id : *orphaned) {
            if (auto it = paths.find(id); it != paths.end()) {
                released.push_back(std::move(it->second));
                paths.erase(it);
            }
        }
        paths.shrink_to_fit();
    });
    if (!primaries)
        return fail(primaries.error());
    auto companions = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (auto const& id : *orphaned) {
            if (auto it = lists.find(id); it != lists.end()) {
                for (std::size_t i = 0; i < it->second.size(); ++i)
                    released.push_back(it->second.ref(i));
                lists.erase(it);
            }
        }
        lists.shrink_to_fit();
    });
    if (!companions)
        return fail(companions.error());

    // Each released path has one item fewer referring to it. A path that names a dropped id goes
    // once no item refers to it; while one does (a picked IMG_1.JPG is its own item's primary and
    // also a companion of a scanned IMG_1.DNG), it takes that item's id instead. Paths that name
    // a remaining id stay as they are.
    std::vector<PathRef> still_referred;
    auto ids = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](IdsByPath& by_path) {
        for (auto const& path : released) {
            auto it = by_path.find(path);
            if (it == by_path.end())
                continue;
            if (it->second.items > 0)
                --it->second.items;
            if (!dropped.contains(it->second.id))
                continue;
            if (it->second.items == 0)
                by_path.erase(it);
            else
                still_referred.push_back(path);
        }
        // A later release of the same path may have brought its count to none.
        std::erase_if(still_referred, [&](PathRef const& path) {
            auto it = by_path.find(path);
            if (it == by_path.end())
                return true;
            if (it->second.items > 0)
                return false;
            by_path.erase(it);
            return true;
        });
        by_path.shrink_to_fit();
    });
    if (!ids)
        return fail(ids.error());
    if (still_referred.empty())
        return {};
    return give_remaining_referrers(store, still_referred);
}

void SourceItems::add(std::string const& source_id, std::span<ImageId const> ids)
{
    auto& held = m_by_source[source_id];
    for (auto const& id : ids) {
        if (held.insert(id))
            ++m_holders.try_emplace(id, 0).first->second;
    }
}

std::vector<ImageId> SourceItems::drop_source(std::string const& source_id)
{
    std::vector<ImageId> orphaned;
    auto it = m_by_source.find(source_id);
    if (it == m_by_source.end())
        return orphaned;
    auto const held = std::move(it->second);
    m_by_source.erase(it);
    for (auto const& id : held.keys()) {
        auto holders = m_holders.find(id);
        if (holders != m_holders.end() && --holders->second > 0)
            continue;
        if (holders != m_holders.end())
            m_holders.erase(holders);
        orphaned.push_back(id);
    }
    m_holders.shrink_to_fit();
    return orphaned;
}

void SourceItems::clear()
{
    m_by_source.clear();
    m_holders.clear();
}

} // namespace velmora::local_files
