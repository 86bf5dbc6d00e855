#include "local_files/scan_folder.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "common/text.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/messages.hpp"
#include "local_files/pair_files.hpp"

namespace velmora::local_files {
namespace {

constexpr std::size_t max_kept_warnings = 5;

class Warnings {
public:
    void add(std::string text)
    {
        if (m_kept.size() < max_kept_warnings)
            m_kept.push_back(std::move(text));
    }
    bool empty() const { return m_kept.empty(); }
    std::string joined() const
    {
        std::string text;
        for (auto const& warning : m_kept) {
            if (!text.empty())
                text += "; ";
            text += warning;
        }
        return text;
    }

private:
    std::vector<std::string> m_kept;
};

std::string error_text(int code) { return std::strerror(code); }

// realpath(3) resolves in one call what std::filesystem::canonical does with a stat per component.
Result<std::string> resolve_folder(std::string const& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return fail(error_text(errno));
    return std::string(resolved);
}

// An open folder and the canonical path of what was opened.
struct OpenedFolder {
    DIR* dir = nullptr;
    std::string canonical;
};

// Opens a folder, then asks the kernel where the opened folder lies: one lookup of the path rather
// than realpath's one per component, and the path checked against the root is that of the folder
// actually read, even if a part of its path is swapped for a link meanwhile. Without /proc the path
// is resolved by realpath instead.
Result<OpenedFolder> open_folder(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error_text(errno));
    OpenedFolder opened;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    auto length = ::readlink(link, resolved, sizeof resolved);
    if (length > 0 && length < static_cast<ssize_t>(sizeof resolved) && resolved[0] == '/') {
        opened.canonical.assign(resolved, static_cast<std::size_t>(length));
    } else {
        auto canonical = resolve_folder(path);
        if (!canonical) {
            ::close(fd);
            return fail(canonical.error());
        }
        opened.canonical = std::move(*canonical);
    }
    opened.dir = ::fdopendir(fd);
    if (opened.dir == nullptr) {
        auto error = errno;
        ::close(fd);
        return fail(error_text(error));
    }
    return opened;
}

// Where an entry's name starts in join(folder, name).
std::size_t name_offset(std::string const& folder) { return folder.empty() || folder.back() != '/' ? folder.size() + 1 : folder.size(); }

std::string join(std::string const& folder, char const* name)
{
    std::string path;
    path.reserve(folder.size() + 1 + std::strlen(name));
    path += folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += name;
    return path;
}

// One paired group found by the walk. Pair keys never cross a folder, so each folder is paired
// while it is open, and only its primaries are measured, with a one-name lookup from the open
// folder rather than a walk of the whole path. `regular` is false when the primary vanished or
// changed kind since it was listed, which drops the item like any primary that is no longer a file.
struct CollectedItem {
    NativePath primary;
    std::vector<NativePath> companions;
    bool regular = false;
    std::uint64_t size = 0;
};

enum class EntryKind {
    Folder,
    RegularFile,
    Other,
    Unreadable,
};

EntryKind entry_kind(DIR* dir, dirent const& entry, int& error)
{
    switch (entry.d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::RegularFile;
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Other;
    }
    // Some file systems leave the type out of the listing; ask without following a link.
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return EntryKind::Unreadable;
    }
    if (S_ISDIR(info.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(info.st_mode))
        return EntryKind::RegularFile;
    return EntryKind::Other;
}

// The name part of paths joined onto one folder.
std::vector<std::string_view> names_in_folder(std::vector<std::string> const& paths, std::size_t folder_length)
{
    std::vector<std::string_view> names;
    names.reserve(paths.size());
    for (std::string_view path : paths)
        names.push_back(path.substr(folder_length));
    return names;
}

// Pairs the images and sidecars of one open folder and appends its groups in order. Every file
// shares the folder, so they pair by name alone, without the folder's path in each key.
void pair_folder(int folder_fd, std::size_t folder_length, std::vector<std::string>& images, std::vector<std::string>& sidecars,
    std::vector<CollectedItem>& collected)
{
    if (images.empty())
        return;
    auto const image_names = names_in_folder(images, folder_length);
    auto const sidecar_names = names_in_folder(sidecars, folder_length);
    for (auto const& group : group_paired_indices(image_names, sidecar_names)) {
        CollectedItem item;
        item.primary = std::move(images[group.primary]);
        item.companions.reserve(group.other_images.size() + group.sidecars.size());
        // Each listed file belongs to exactly one group, so it can be moved out.
        for (auto i : group.other_images)
            item.companions.push_back(std::move(images[i]));
        for (auto i : group.sidecars)
            item.companions.push_back(std::move(sidecars[i]));
        struct stat info {};
        item.regular = ::fstatat(folder_fd, item.primary.c_str() + folder_length, &info, 0) == 0 && S_ISREG(info.st_mode);
        item.size = item.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
        collected.push_back(std::move(item));
    }
}

// Walks the tree below the canonical root without following links. Every folder taken from the
// stack is located again once open and must still lie inside the root: a folder swapped for a link
// while the scan runs is skipped rather than followed.
std::vector<CollectedItem> walk(std::string const& root, bool recursive, Warnings& warnings, ScanHooks const& hooks)
{
    std::vector<CollectedItem> collected;
    std::vector<std::string> images;
    std::vector<std::string> sidecars;
    std::vector<std::string> stack { root };
    std::unordered_set<std::string> visited;
    std::filesystem::path const root_path(root);
    while (!stack.empty()) {
        auto folder = std::move(stack.back());
        stack.pop_back();
        if (hooks.before_reading_folder)
            hooks.before_reading_folder(folder);
        auto opened = open_folder(folder);
        if (!opened) {
            warnings.add(messages::skipped_folder + to_valid_utf8(folder) + ": " + opened.error());
            continue;
        }
        DIR* dir = opened->dir;
        auto const& canonical = opened->canonical;
        if (!is_same_or_inside(root_path, canonical) || !visited.insert(canonical).second) {
            ::closedir(dir);
            continue;
        }
        images.clear();
        sidecars.clear();
        while (true) {
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0)
                    warnings.add(messages::skipped_entry + to_valid_utf8(canonical) + ": " + error_text(errno));
                break;
            }
            char const* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            int type_error = 0;
            auto kind = entry_kind(dir, *entry, type_error);
            if (kind == EntryKind::Unreadable) {
                warnings.add(messages::skipped_path + to_valid_utf8(join(canonical, name)) + ": " + error_text(type_error));
                continue;
            }
            if (kind == EntryKind::Folder) {
                if (recursive)
                    stack.push_back(join(canonical, name));
                continue;
            }
            if (kind != EntryKind::RegularFile)
                continue;
            std::string_view name_view(name);
            if (name_view.starts_with("._"))
                continue;
            // The folder is canonical and the entry is no link, so the joined path is canonical.
            if (!supported_image_type(name_view).empty())
                images.push_back(join(canonical, name));
            else if (is_sidecar_name(name_view))
                sidecars.push_back(join(canonical, name));
        }
        pair_folder(::dirfd(dir), name_offset(canonical), images, sidecars, collected);
        ::closedir(dir);
    }
    return collected;
}

} // namespace

bool is_same_or_inside(std::filesystem::path const& folder, std::filesystem::path const& path)
{
    auto folder_it = folder.begin();
    auto path_it = path.begin();
    for (; folder_it != folder.end(); ++folder_it, ++path_it) {
        // A trailing separator shows up as an empty last component; it names the folder itself.
        if (folder_it->empty() && std::next(folder_it) == folder.end())
            break;
        if (path_it == path.end() || folder_it->native() != path_it->native())
            return false;
    }
    return true;
}

Result<ImportSourceScanResult> scan_folder_source(LocalFileStore& store, ImportSourceRecord source, ScanHooks const& hooks)
{
    if (!source.root)
        return fail(messages::no_folder_root);
    auto root = resolve_folder(source.root->native());
    if (!root)
        return fail(messages::read_folder_failed + to_valid_utf8(source.root->native()) + ": " + root.error());

    if (auto cleared = clear_source_items(store, source.id); !cleared)
        return fail(cleared.error());

    Warnings warnings;
    auto collected = walk(*root, source.recursive, warnings, hooks);
    std::size_t path_count = 0;
    for (auto const& item : collected)
        path_count += 1 + item.companions.size();
    if (auto reserved = reserve_for_items(store, collected.size(), path_count); !reserved)
        return fail(reserved.error());
    if (auto reserved = reserve_source_items(store, source.id, collected.size()); !reserved)
        return fail(reserved.error());

    ImportSourceScanResult result;
    result.items.reserve(collected.size());
    std::vector<ScannedPaths> registering;
    registering.reserve(collected.size());
    for (auto& item : collected) {
        if (!item.regular)
            continue;
        auto name = std::string_view(item.primary).substr(item.primary.rfind('/') + 1);
        result.items.push_back(ImportItemDescriptor {
            .id = {},
            .source_id = source.id,
            .name = std::string(name),
            .mime_type = mime_type_of_name(name),
            .size = item.size,
            .paired_extensions = paired_extensions_native(item.companions),
        });
        registering.push_back(ScannedPaths { std::move(item.primary), std::move(item.companions) });
    }
    auto ids = register_scanned_items(store, source.id, registering);
    if (!ids)
        return fail(ids.error());
    for (std::size_t i = 0; i < ids->size(); ++i)
        result.items[i].id = std::move((*ids)[i]);

    auto updated = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Result<ImportSourceRecord> {
        auto it = sources.find(source.id);
        if (it == sources.end())
            return fail(messages::unknown_import_source);
        auto& record = it->second;
        record.item_count = result.items.size();
        record.last_synced_at = seconds_since_epoch(std::chrono::system_clock::now());
        record.last_scan_status = warnings.empty() ? "ok" : "warning";
        record.warning = warnings.empty() ? std::nullopt : std::optional(warnings.joined());
        return record;
    });
    if (!updated)
        return fail(updated.error());
    if (!*updated)
        return fail(updated->error());
    result.sources.push_back(std::move(**updated));
    return result;
}

Result<ImportSourceScanResult> resync_import_source(LocalFileStore& store, std::string const& source_id, ScanHooks const& hooks)
{
    return with_import_lock(store, [&]() -> Result<ImportSourceScanResult> {
        if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
            return fail(loaded.error());
        auto record = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> std::optional<ImportSourceRecord> {
            auto it = sources.find(source_id);
            return it == sources.end() ? std::nullopt : std::optional(it->second);
        });
        if (!record)
            return fail(record.error());
        if (!*record)
            return fail(messages::unknown_import_source);
        auto scanned = scan_folder_source(store, std::move(**record), hooks);
        if (!scanned)
            return fail(scanned.error());
        if (auto saved = persist_sources(store); !saved)
            return fail(saved.error());
        return scanned;
    });
}

Result<ImportSourceScanResult> resync_all_import_sources(LocalFileStore& store, ScanHooks const& hooks)
{
    return with_import_lock(store, [&]() -> Result<ImportSourceScanResult> {
        if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
            return fail(loaded.error());
        auto folders = with_lock_or(store.sources, lock_texts::sources, [](auto& sources) {
            std::vector<ImportSourceRecord> copies;
            for (auto const& [id, source] : sources) {
                if (source.kind == ImportSourceKind::Folder)
                    copies.push_back(source);
            }
            return copies;
        });
        if (!folders)
            return fail(folders.error());
        ImportSourceScanResult combined;
        for (auto& folder : *folders) {
            auto scanned = scan_folder_source(store, std::move(folder), hooks);
            if (!scanned)
                return fail(scanned.error());
            combined.sources.insert(combined.sources.end(), scanned->sources.begin(), scanned->sources.end());
            combined.items.insert(combined.items.end(), std::make_move_iterator(scanned->items.begin()),
                std::make_move_iterator(scanned->items.end()));
        }
        if (auto saved = persist_sources(store); !saved)
            return fail(saved.error());
        return combined;
    });
}

} // namespace velmora::local_files
