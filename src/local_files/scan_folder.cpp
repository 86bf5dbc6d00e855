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

// The first warnings of a scan. Photos skipped because their names are not text are counted
// apart and said first, however many other warnings came before them: otherwise they would
// vanish from the library while the scan says "ok".
class Warnings {
public:
    void add(std::string text)
    {
        if (m_kept.size() < max_kept_warnings)
            m_kept.push_back(std::move(text));
    }
    void count_name_not_text() { ++m_names_not_text; }
    bool empty() const { return m_kept.empty() && m_names_not_text == 0; }
    std::string joined() const
    {
        std::string text;
        std::size_t shown = 0;
        if (m_names_not_text > 0) {
            text = messages::skipped_names_not_text_prefix + std::to_string(m_names_not_text)
                + (m_names_not_text == 1 ? messages::skipped_names_not_text_one : messages::skipped_names_not_text_many);
            ++shown;
        }
        for (auto const& warning : m_kept) {
            if (shown++ == max_kept_warnings)
                break;
            if (!text.empty())
                text += "; ";
            text += warning;
        }
        return text;
    }

private:
    std::vector<std::string> m_kept;
    std::uint64_t m_names_not_text = 0;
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

// The images and sidecars one folder lists, in listing order: their names back to back in one
// buffer, kept from folder to folder like every buffer of the walk, and what each name is to the
// library, worked out once as it is listed. The views end before each name's NUL, which stays in
// the buffer.
class FolderListing {
public:
    void clear()
    {
        m_names.clear();
        m_spans.clear();
        m_images.clear();
        m_sidecars.clear();
        m_image_kinds.clear();
        m_sidecar_kinds.clear();
    }

    void add(std::string_view name, LibraryName const& kind)
    {
        m_spans.push_back({ static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()), kind.sidecar });
        (kind.sidecar ? m_sidecar_kinds : m_image_kinds).push_back(kind);
        // Each name keeps its terminating NUL, so a view of it can be handed to the system as it is.
        m_names.append(name);
        m_names.push_back('\0');
    }

    // Views of the names, taken once the buffer no longer grows.
    void finish()
    {
        for (auto const& span : m_spans)
            (span.sidecar ? m_sidecars : m_images).push_back(std::string_view(m_names).substr(span.offset, span.length));
    }

    std::span<std::string_view const> images() const { return m_images; }
    std::span<std::string_view const> sidecars() const { return m_sidecars; }

    // A file as the pairing numbers it: an image by its index among the images, a sidecar by the
    // number of images plus its index among the sidecars.
    LibraryName const& kind_of(std::uint32_t file) const
    {
        return file < m_image_kinds.size() ? m_image_kinds[file] : m_sidecar_kinds[file - m_image_kinds.size()];
    }
    std::string_view name_of(std::uint32_t file) const
    {
        return file < m_images.size() ? m_images[file] : m_sidecars[file - m_images.size()];
    }

private:
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
        bool sidecar;
    };
    std::string m_names;
    std::vector<Span> m_spans;
    std::vector<std::string_view> m_images;
    std::vector<std::string_view> m_sidecars;
    std::vector<LibraryName> m_image_kinds;
    std::vector<LibraryName> m_sidecar_kinds;
};

// Whether the canonical `path` is the canonical `root` or lies inside it. Neither holds ".", ".."
// or a doubled or trailing separator, so comparing whole components, as is_same_or_inside does,
// comes down to comparing bytes up to a separator.
bool lies_within(std::string_view root, std::string_view path)
{
    if (!path.starts_with(root))
        return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

// The walk of one scan. Pair keys never cross a folder, so each folder is paired by name as soon
// as it is listed, only its primaries are measured (with a one-name lookup from the open folder
// rather than a walk of the whole path), and its items are registered and described before the
// next folder is read. The paths of a folder's items go into one list that the library keeps.
class FolderScan {
public:
    FolderScan(LocalFileStore& store, ImportSourceRecord const& source, ScanHooks const& hooks)
        : m_source(source)
        , m_hooks(hooks)
        , m_registration(store, source.id)
    {
    }

    // Walks the tree below the canonical root without following links. Every folder taken from
    // the stack is located again once open and must still lie inside the root: a folder swapped
    // for a link while the scan runs is skipped rather than followed. Fails only when an item
    // cannot be registered; the folders before it stay registered.
    Status walk(std::string const& root)
    {
        std::vector<std::string> stack { root };
        std::unordered_set<std::string> visited;
        while (!stack.empty()) {
            auto folder = std::move(stack.back());
            stack.pop_back();
            if (m_hooks.before_reading_folder)
                m_hooks.before_reading_folder(folder);
            auto opened = open_folder(folder);
            if (!opened) {
                m_warnings.add(messages::skipped_folder + to_valid_utf8(folder) + ": " + opened.error());
                continue;
            }
            DIR* dir = opened->dir;
            auto const& canonical = opened->canonical;
            if (!lies_within(root, canonical) || !visited.insert(canonical).second) {
                ::closedir(dir);
                continue;
            }
            list(dir, canonical, stack);
            auto scanned = scan_listed(::dirfd(dir), canonical);
            ::closedir(dir);
            if (!scanned)
                return scanned;
        }
        return {};
    }

    ImportSourceScanResult& result() { return m_result; }
    Warnings const& warnings() const { return m_warnings; }

private:
    // Reads the folder's entries: subfolders go on the stack (when the source is recursive),
    // images and sidecars into the listing.
    void list(DIR* dir, std::string const& canonical, std::vector<std::string>& stack)
    {
        m_listing.clear();
        while (true) {
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0)
                    m_warnings.add(messages::skipped_entry + to_valid_utf8(canonical) + ": " + error_text(errno));
                break;
            }
            char const* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            int type_error = 0;
            auto kind = entry_kind(dir, *entry, type_error);
            if (kind == EntryKind::Unreadable) {
                m_warnings.add(messages::skipped_path + to_valid_utf8(join(canonical, name)) + ": " + error_text(type_error));
                continue;
            }
            if (kind == EntryKind::Folder) {
                if (m_source.recursive)
                    stack.push_back(join(canonical, name));
                continue;
            }
            if (kind != EntryKind::RegularFile)
                continue;
            std::string_view name_view(name);
            if (name_view.starts_with("._"))
                continue;
            auto const library_name = classify_library_name(name_view);
            if (!library_name.mime_type.empty() || library_name.sidecar)
                m_listing.add(name_view, library_name);
            else if (library_name.image_name_not_text)
                m_warnings.count_name_not_text();
        }
        m_listing.finish();
    }

    // Pairs the listed files, measures each group's primary and registers and describes the
    // groups whose primary is still a regular file. The folder is canonical and no entry is a
    // link, so each path joined from them is canonical.
    Status scan_listed(int folder_fd, std::string const& canonical)
    {
        auto const images = m_listing.images();
        auto const sidecars = m_listing.sidecars();
        if (images.empty())
            return {};
        m_pairing.pair(images, sidecars);
        auto const groups = m_pairing.groups();
        for (std::uint32_t g = 0; g < groups.size(); ++g) {
            auto const& group = groups[g];
            auto const primary = images[group.primary];
            // Follows a link: a primary that vanished or changed kind since it was listed is no
            // longer a regular file and drops the item.
            struct stat info {};
            if (::fstatat(folder_fd, primary.data(), &info, 0) != 0 || !S_ISREG(info.st_mode))
                continue;
            auto const companions = m_pairing.companions(group);
            std::size_t bytes = 0;
            for (std::size_t i = 0; i <= companions.size(); ++i)
                bytes += canonical.size() + 1 + (i == 0 ? primary : m_listing.name_of(companions[i - 1])).size();
            if (!m_paths.fits(bytes)) {
                if (auto flushed = flush(); !flushed)
                    return flushed;
            }
            m_items.push_back(ScannedItem { static_cast<std::uint32_t>(m_paths.size()), static_cast<std::uint32_t>(1 + companions.size()) });
            m_described.push_back({ g, static_cast<std::uint64_t>(info.st_size) });
            m_paths.add_joined(canonical, primary);
            for (auto companion : companions)
                m_paths.add_joined(canonical, m_listing.name_of(companion));
        }
        return flush();
    }

    // Registers and describes the items collected since the last flush. They all come from the
    // folder being scanned, so each is described from its group and the folder's listing, which
    // already tell its name, MIME type and companions' extensions.
    Status flush()
    {
        if (m_items.empty())
            return {};
        auto const paths = m_paths.build();
        auto ids = m_registration.register_items(paths, m_items);
        if (!ids)
            return fail(ids.error());
        auto const groups = m_pairing.groups();
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            auto const& group = groups[m_described[i].group];
            auto const companions = m_pairing.companions(group);
            std::vector<std::string> extensions;
            extensions.reserve(companions.size());
            for (auto companion : companions)
                extensions.emplace_back(m_listing.kind_of(companion).upper_extension);
            m_result.items.push_back(ImportItemDescriptor {
                .id = (*ids)[i].to_string(),
                .source_id = m_source.id,
                .name = std::string(m_listing.name_of(group.primary)),
                .mime_type = std::string(m_listing.kind_of(group.primary).mime_type),
                .size = m_described[i].size,
                .paired_extensions = std::move(extensions),
            });
        }
        m_items.clear();
        m_described.clear();
        return {};
    }

    // What describing an item needs beside its paths: its group in the folder's pairing and the
    // primary's length.
    struct Described {
        std::uint32_t group;
        std::uint64_t size;
    };

    ImportSourceRecord const& m_source;
    ScanHooks const& m_hooks;
    ScanRegistration m_registration;
    Warnings m_warnings;
    ImportSourceScanResult m_result;
    FolderListing m_listing;
    FilePairing m_pairing;
    PathList::Builder m_paths;
    std::vector<ScannedItem> m_items;
    std::vector<Described> m_described;
};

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

    FolderScan scan(store, source, hooks);
    if (auto walked = scan.walk(*root); !walked)
        return fail(walked.error());
    auto& result = scan.result();
    auto const& warnings = scan.warnings();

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
    return std::move(result);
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
