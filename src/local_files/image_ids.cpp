#include "local_files/image_ids.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <openssl/rand.h>

#include "common/text.hpp"

namespace velmora::local_files {
namespace {

struct SupportedType {
    std::string_view extension;
    std::string_view mime_type;
};

constexpr std::array<SupportedType, 8> supported_types { {
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "png", "image/png" },
    { "webp", "image/webp" },
    { "tif", "image/tiff" },
    { "tiff", "image/tiff" },
    { "heic", "image/heic" },
    { "dng", "image/x-adobe-dng" },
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
        unsigned char* bytes = m_bytes.data() + m_used;
        m_used += 16;
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
        constexpr char digits[] = "0123456789abcdef";
        std::array<char, ImageId::length> text {};
        std::size_t at = 0;
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[at++] = '-';
            text[at++] = digits[bytes[i] >> 4];
            text[at++] = digits[bytes[i] & 0x0F];
        }
        // Drawn bytes are used once; wipe them so a later copy of the buffer cannot reveal ids.
        std::fill_n(bytes, 16, 0);
        return *ImageId::from_text({ text.data(), text.size() });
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
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot - 1 > buffer.size())
        return {};
    auto const ext = name.substr(dot + 1);
    std::ranges::transform(ext, buffer.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return { buffer.data(), ext.size() };
}

// For each of `paths`, the id of a remaining item that refers to it: the item whose primary it is,
// else the first item found that lists it as a companion. Paths no item refers to are absent.
Result<std::unordered_map<NativePath, ImageId>> still_referenced(LocalFileStore& store,
    std::unordered_set<NativePath> const& paths)
{
    std::unordered_map<NativePath, ImageId> referrers;
    auto as_primary = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& primaries) {
        for (auto const& [id, path] : primaries) {
            if (paths.contains(path))
                referrers.emplace(path, id);
        }
    });
    if (!as_primary)
        return fail(as_primary.error());
    if (referrers.size() == paths.size())
        return referrers;
    auto as_companion = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (auto const& [id, companions] : lists) {
            for (auto const& path : companions) {
                if (paths.contains(path))
                    referrers.emplace(path, id); // keeps a primary's entry already found
            }
        }
    });
    if (!as_companion)
        return fail(as_companion.error());
    return referrers;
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

bool is_sidecar_name(std::string_view name)
{
    std::array<char, longest_known_extension> buffer;
    return short_lower_extension(name, buffer) == "xmp";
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
    auto found = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) -> Result<NativePath> {
        if (!id)
            return fail(unknown_image_id);
        auto it = paths.find(*id);
        if (it == paths.end())
            return fail(unknown_image_id);
        return it->second;
    });
    if (!found)
        return fail(found.error());
    if (!*found)
        return fail(found->error());
    return std::filesystem::path(**found);
}

Result<std::vector<std::filesystem::path>> companions_for_id(LocalFileStore& store, std::string_view image_id)
{
    auto const id = ImageId::from_text(image_id);
    return with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& companions) {
        std::vector<std::filesystem::path> paths;
        if (!id)
            return paths;
        if (auto it = companions.find(*id); it != companions.end())
            paths.assign(it->second.begin(), it->second.end());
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
    return register_primary_native(store, canonical.native());
}

Result<std::string> register_primary_native(LocalFileStore& store, NativePath const& canonical)
{
    auto known = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& ids) -> std::optional<ImageId> {
        auto it = ids.find(canonical);
        return it == ids.end() ? std::nullopt : std::optional(it->second);
    });
    if (!known)
        return fail(known.error());
    if (*known)
        return (*known)->to_string();

    auto id = new_image_id();
    if (!id)
        return fail("Failed to create image id: " + id.error());
    auto mapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& ids) { ids[canonical] = *id; });
    if (!mapped)
        return fail(mapped.error());
    auto stored = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) { paths[*id] = canonical; });
    if (!stored)
        return fail(stored.error());
    return id->to_string();
}

Status register_paired(LocalFileStore& store, std::string const& image_id,
    std::vector<std::filesystem::path> const& companions, CompanionPaths resolve)
{
    std::vector<NativePath> canonical;
    canonical.reserve(companions.size());
    for (auto const& companion : companions) {
        if (resolve == CompanionPaths::AlreadyCanonical) {
            canonical.push_back(companion.native());
            continue;
        }
        std::error_code error;
        auto resolved = std::filesystem::canonical(companion, error);
        canonical.push_back(error ? companion.native() : resolved.native());
    }
    return register_paired_native(store, image_id, std::move(canonical));
}

Status register_paired_native(LocalFileStore& store, std::string const& image_id, std::vector<NativePath> companions)
{
    if (companions.empty())
        return {};
    auto const id = ImageId::from_text(image_id);
    if (!id)
        return fail(unknown_image_id);
    auto mapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& ids) {
        for (auto const& path : companions)
            ids[path] = *id;
    });
    if (!mapped)
        return fail(mapped.error());
    auto listed = with_lock_or(store.companions_by_id, lock_texts::companions_by_id,
        [&](auto& lists) { lists[*id] = std::move(companions); });
    if (!listed)
        return fail(listed.error());
    return {};
}

Status reserve_for_items(LocalFileStore& store, std::size_t items, std::size_t paths)
{
    auto reserved = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& map) { map.reserve(map.size() + items); });
    if (!reserved)
        return fail(reserved.error());
    reserved = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& map) { map.reserve(map.size() + paths); });
    if (!reserved)
        return fail(reserved.error());
    // At most one list per item, and only items with a companion (a path beyond its primary) get one.
    auto const lists = std::min(items, paths > items ? paths - items : 0);
    reserved = with_lock_or(store.companions_by_id, lock_texts::companions_by_id,
        [&](auto& map) { map.reserve(map.size() + lists); });
    if (!reserved)
        return fail(reserved.error());
    return {};
}

Status reserve_source_items(LocalFileStore& store, std::string const& source_id, std::size_t items)
{
    if (items == 0)
        return {};
    auto reserved = with_lock_or(store.items_by_source, lock_texts::items_by_source, [&](auto& map) {
        auto& held = map[source_id];
        held.reserve(held.size() + items);
    });
    if (!reserved)
        return fail(reserved.error());
    return {};
}

Status add_item_to_source(LocalFileStore& store, std::string const& source_id, std::string const& image_id)
{
    auto const id = ImageId::from_text(image_id);
    if (!id)
        return fail(unknown_image_id);
    auto added = with_lock_or(store.items_by_source, lock_texts::items_by_source,
        [&](auto& items) { items[source_id].insert(*id); });
    if (!added)
        return fail(added.error());
    return {};
}

Result<std::vector<std::string>> register_scanned_items(LocalFileStore& store, std::string const& source_id,
    std::vector<ScannedPaths>& items)
{
    // Ids are drawn before the path lock is taken, one per item; an item whose primary is known
    // already keeps its id and leaves its drawn one unused.
    std::vector<ImageId> ids;
    ids.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto id = new_image_id();
        if (!id)
            return fail("Failed to create image id: " + id.error());
        ids.push_back(*id);
    }

    // The one map that is read as well as written goes first, item by item in order, so a path
    // seen earlier in the batch (as a primary or a companion) resolves as it would one at a time.
    std::vector<bool> fresh(items.size(), false);
    auto mapped = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& by_path) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto [it, inserted] = by_path.try_emplace(items[i].primary, ids[i]);
            if (inserted)
                fresh[i] = true;
            else
                ids[i] = it->second;
            for (auto const& path : items[i].companions)
                by_path.insert_or_assign(path, ids[i]);
        }
    });
    if (!mapped)
        return fail(mapped.error());
    auto stored = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (fresh[i])
                paths.insert_or_assign(ids[i], std::move(items[i].primary));
        }
    });
    if (!stored)
        return fail(stored.error());
    auto listed = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].companions.empty())
                lists.insert_or_assign(ids[i], std::move(items[i].companions));
        }
    });
    if (!listed)
        return fail(listed.error());
    auto added = with_lock_or(store.items_by_source, lock_texts::items_by_source, [&](auto& by_source) {
        auto& held = by_source[source_id];
        for (auto const& id : ids)
            held.insert(id);
    });
    if (!added)
        return fail(added.error());
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (auto const& id : ids)
        texts.push_back(id.to_string());
    return texts;
}

Status clear_source_items(LocalFileStore& store, std::string const& source_id)
{
    // Ids that another source still holds keep every entry; the others are dropped everywhere.
    auto orphaned = with_lock_or(store.items_by_source, lock_texts::items_by_source, [&](auto& items) {
        ImageIdSet dropped;
        auto it = items.find(source_id);
        if (it == items.end())
            return dropped;
        auto cleared = std::move(it->second);
        items.erase(it);
        for (auto const& id : cleared) {
            bool held_elsewhere = std::ranges::any_of(items, [&](auto const& entry) { return entry.second.contains(id); });
            if (!held_elsewhere)
                dropped.insert(id);
        }
        return dropped;
    });
    if (!orphaned)
        return fail(orphaned.error());
    if (orphaned->empty())
        return {};

    std::vector<NativePath> released_paths;
    auto primaries = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [&](auto& paths) {
        for (auto const& id : *orphaned) {
            if (auto it = paths.find(id); it != paths.end()) {
                released_paths.push_back(it->second);
                paths.erase(it);
            }
        }
    });
    if (!primaries)
        return fail(primaries.error());
    auto companions = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [&](auto& lists) {
        for (auto const& id : *orphaned) {
            if (auto it = lists.find(id); it != lists.end()) {
                released_paths.insert(released_paths.end(), it->second.begin(), it->second.end());
                lists.erase(it);
            }
        }
    });
    if (!companions)
        return fail(companions.error());

    // A released path may still name a remaining item: a picked IMG_1.JPG is its own item's
    // primary and also a companion of a scanned IMG_1.DNG. Only paths that point at a dropped id
    // need a look; one of them keeps an id when a remaining item refers to it (as its primary
    // first, else as a companion), and is dropped only when none does.
    auto stale = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& by_path) {
        std::unordered_set<NativePath> pointing_at_dropped;
        for (auto const& path : released_paths) {
            if (auto it = by_path.find(path); it != by_path.end() && orphaned->contains(it->second))
                pointing_at_dropped.insert(path);
        }
        return pointing_at_dropped;
    });
    if (!stale)
        return fail(stale.error());
    if (stale->empty())
        return {};
    auto referrers = still_referenced(store, *stale);
    if (!referrers)
        return fail(referrers.error());
    auto ids = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [&](auto& by_path) {
        for (auto const& path : *stale) {
            if (auto referrer = referrers->find(path); referrer != referrers->end())
                by_path[path] = referrer->second;
            else
                by_path.erase(path);
        }
    });
    if (!ids)
        return fail(ids.error());
    return {};
}

} // namespace velmora::local_files
