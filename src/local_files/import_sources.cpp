/*
 * Keeps the program's list of import sources in the store, the folders picked for import and the
 * batches of single files, and saves the folders to a JSON file in the app data folder. The saved
 * list is merged into `sources` and `source_ids_by_root` once, on the first call that needs it,
 * and `sources_loaded` records that this has happened. A file that cannot be read or parsed is set
 * aside, and the list then starts empty. Each save first takes a numbered snapshot while `sources`
 * is held and then writes it under `sources_file`, which holds the number of the last snapshot
 * written, so an older snapshot never replaces a newer one. Whenever both `sources` and
 * `source_ids_by_root` are held, they are taken in that order.
 */
#include "local_files/import_sources.hpp"

#include <iostream>
#include <system_error>

#include "app/args.hpp"
#include "common/app_dirs.hpp"
#include "common/atomic_write.hpp"
#include "common/read_file.hpp"
#include "common/set_aside.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/messages.hpp"

namespace velmora::local_files {
namespace {

// Joined to the app data folder by import_sources_path.
constexpr char const* import_sources_file_name = "import-sources.json";

// One folder as the file stores it. The file has no kind field, because only folders are saved and
// every entry loads back as a Folder.
struct PersistedImportSource {
    std::string id;
    std::string name;
    std::string root_path;
    bool recursive = false;
    std::uint64_t item_count = 0;
    std::optional<std::uint64_t> last_synced_at;
    std::string last_scan_status;
};

// The reason a JSON value has the wrong type, built through app::invalid_type_reason, which takes
// a Json, so the ordered value is converted first.
std::string type_error(OrderedJson const& value, std::string_view wanted)
{
    return app::invalid_type_reason(Json(value), wanted);
}

// Fields are read in a fixed order, and the first one that is missing or has the wrong type fails
// the whole entry with that field's reason. Only lastSyncedAt may hold no number; it reads back
// the null that persisted_to_json writes for a folder never synced.
Result<PersistedImportSource> parse_entry(OrderedJson const& entry)
{
    if (!entry.is_object())
        return fail(type_error(entry, "struct PersistedImportSource"));
    app::RecordFields fields(entry);
    PersistedImportSource parsed;
    auto id = fields.text("id");
    if (!id)
        return fail(id.error());
    parsed.id = *id;
    auto name = fields.text("name");
    if (!name)
        return fail(name.error());
    parsed.name = *name;
    auto root = fields.text("rootPath");
    if (!root)
        return fail(root.error());
    parsed.root_path = *root;
    auto recursive = fields.boolean("recursive");
    if (!recursive)
        return fail(recursive.error());
    parsed.recursive = *recursive;
    auto items = fields.whole_number("itemCount", UINT64_MAX, "u64");
    if (!items)
        return fail(items.error());
    parsed.item_count = *items;
    auto synced = fields.optional_whole_number("lastSyncedAt", UINT64_MAX, "u64");
    if (!synced)
        return fail(synced.error());
    parsed.last_synced_at = *synced;
    auto status = fields.text("lastScanStatus");
    if (!status)
        return fail(status.error());
    parsed.last_scan_status = *status;
    return parsed;
}

// The top level must be an array. One bad entry fails the whole file rather than dropping that
// entry, so the loader sets the whole file aside instead of keeping part of it.
Result<std::vector<PersistedImportSource>> parse_sources_file(std::string_view text)
{
    auto document = parse_ordered_json_strict(text);
    if (!document)
        return fail(document.error());
    if (!document->is_array())
        return fail(type_error(*document, "a sequence"));
    std::vector<PersistedImportSource> entries;
    entries.reserve(document->size());
    for (auto const& entry : *document) {
        auto parsed = parse_entry(entry);
        if (!parsed)
            return fail(parsed.error());
        entries.push_back(std::move(*parsed));
    }
    return entries;
}

// Dereferences `root`, so it is only given records that have one; snapshot_sources passes only
// folders with a root. Writes the same keys that parse_entry reads.
OrderedJson persisted_to_json(ImportSourceRecord const& source)
{
    OrderedJson entry = OrderedJson::object();
    entry["id"] = source.id;
    entry["name"] = source.name;
    entry["rootPath"] = source.root->native();
    entry["recursive"] = source.recursive;
    entry["itemCount"] = source.item_count;
    entry["lastSyncedAt"] = source.last_synced_at ? OrderedJson(*source.last_synced_at) : OrderedJson(nullptr);
    entry["lastScanStatus"] = source.last_scan_status;
    return entry;
}

// A canonical path ending in a root has an empty filename: "/" names the folder "Folder import",
// and so does a name that is not valid UTF-8 and so could not be shown or saved as JSON text.
std::string folder_display_name(std::filesystem::path const& canonical)
{
    // A copy: filename() is a temporary, so a reference into it would dangle.
    std::string name = canonical.filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return "Folder import";
    return name;
}

} // namespace

// Unlike the saved form, this carries the kind and the warning. The path is forced to valid UTF-8
// and is null for a file source, which has no root.
OrderedJson import_source_to_json(ImportSourceRecord const& source)
{
    return OrderedJson {
        { "id", source.id },
        { "name", source.name },
        { "kind", source.kind == ImportSourceKind::File ? "file" : "folder" },
        { "path", source.root ? OrderedJson(to_valid_utf8(source.root->native())) : OrderedJson(nullptr) },
        { "itemCount", source.item_count },
        { "recursive", source.recursive },
        { "lastSyncedAt", source.last_synced_at ? OrderedJson(*source.last_synced_at) : OrderedJson(nullptr) },
        { "lastScanStatus", source.last_scan_status },
        { "warning", source.warning ? OrderedJson(*source.warning) : OrderedJson(nullptr) },
    };
}

// Every item leaves here with status "selected" and no error. pairedExtensions is null rather than
// an empty list when the item has none.
OrderedJson item_descriptor_to_json(ImportItemDescriptor const& item)
{
    return OrderedJson {
        { "id", item.id },
        { "sourceId", item.source_id },
        { "name", item.name },
        { "mimeType", item.mime_type },
        { "size", item.size },
        { "status", "selected" },
        { "error", nullptr },
        { "pairedExtensions", item.paired_extensions.empty() ? OrderedJson(nullptr) : OrderedJson(item.paired_extensions) },
    };
}

OrderedJson scan_result_to_json(ImportSourceScanResult const& result)
{
    OrderedJson sources = OrderedJson::array();
    for (auto const& source : result.sources)
        sources.push_back(import_source_to_json(source));
    OrderedJson items = OrderedJson::array();
    for (auto const& item : result.items)
        items.push_back(item_descriptor_to_json(item));
    return OrderedJson { { "sources", std::move(sources) }, { "items", std::move(items) } };
}

// A clock set before 1970 gives a negative count. That count yields nothing rather than being cast
// into a huge unsigned number.
std::optional<std::uint64_t> seconds_since_epoch(std::chrono::system_clock::time_point now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

// Fails when the app data folder cannot be found; the error from app_data_dir is passed on.
Result<std::filesystem::path> import_sources_path()
{
    auto folder = app_data_dir();
    if (!folder)
        return fail(folder.error());
    return *folder / import_sources_file_name;
}

namespace {

// A file that is not a list of sources would otherwise block every folder pick and rescan until
// someone removed it by hand: it is set aside byte for byte and the list starts empty. Held
// under `sources_file`, and only while nothing is loaded yet, so the file set aside is the one
// that was read, never a save made since.
Status set_aside_unreadable_sources(LocalFileStore& store, std::filesystem::path const& path, std::string const& why)
{
    // The flag is checked inside `sources_file`, and saves also take `sources_file`. A load that
    // finished first, and any save made after it, therefore make this call return without moving a
    // file that is no longer the one that was read.
    auto done = with_lock_or(store.sources_file, lock_texts::sources_file, [&](std::uint64_t&) -> Status {
        auto loaded = with_lock_or(store.sources_loaded, lock_texts::sources_loaded, [](bool& flag) { return flag; });
        if (!loaded)
            return fail(loaded.error());
        if (*loaded)
            return {};
        // On failure, a file that no longer exists is taken to have been set aside by a concurrent
        // load, which has already told the user. Only a file that is still present is reported as
        // stuck.
        auto aside = set_aside_unreadable(path);
        if (!aside) {
            // Another load has set it aside already and told the user.
            std::error_code ignored;
            if (!std::filesystem::exists(path, ignored))
                return {};
            return fail(why + " (it could not be set aside: " + aside.error() + ")");
        }
        // The new location is forced to valid UTF-8 once and used both on stderr and in the notice
        // shown to the user.
        auto shown = to_valid_utf8(aside->native());
        std::cerr << messages::diagnostic_prefix << why << "; the file was kept as " << shown << "\n";
        store.report_notice(messages::sources_set_aside_prefix + shown + ".");
        return {};
    });
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace

// Returns at once when `sources_loaded` is set. Otherwise it reads, parses and merges the file.
// The flag is set only after the merge succeeds, so a failure anywhere before that leaves it unset
// and the next call tries again.
Status ensure_persisted_sources_loaded(LocalFileStore& store)
{
    auto loaded = with_lock_or(store.sources_loaded, lock_texts::sources_loaded, [](bool& flag) { return flag; });
    if (!loaded)
        return fail(loaded.error());
    if (*loaded)
        return {};

    auto path = import_sources_path();
    if (!path)
        return fail(path.error());
    // The read is capped at the same size that write_sources_snapshot refuses to exceed. When no
    // file exists, `found` is neither Text nor Unusable, `entries` stays empty, and the list
    // simply starts empty.
    auto contents = read_state_file(*path, max_import_sources_file_bytes);
    if (!contents)
        return fail(messages::read_sources_failed + contents.error());
    std::vector<PersistedImportSource> entries;
    std::optional<std::string> unreadable;
    if (contents->found == StateFileRead::Found::Unusable) {
        unreadable = messages::read_sources_failed + contents->text;
    } else if (contents->found == StateFileRead::Found::Text) {
        auto parsed = parse_sources_file(contents->text);
        if (parsed)
            entries = std::move(*parsed);
        else
            unreadable = messages::parse_sources_failed + parsed.error();
    }
    // Once the file is set aside, loading goes on with no entries, so an unreadable file never
    // stops the call from succeeding. Only a failure to set the file aside does.
    if (unreadable) {
        auto started_afresh = set_aside_unreadable_sources(store, *path, *unreadable);
        if (!started_afresh)
            return fail(started_afresh.error());
    }

    // `sources` first, then `source_ids_by_root`: the one order every holder of both uses.
    auto merged = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Status {
        // Entries are assigned by id and by root, so an entry replaces any record already held
        // under the same id. Every entry becomes a Folder with no warning.
        auto roots = with_lock_or(store.source_ids_by_root, lock_texts::source_ids_by_root, [&](auto& ids_by_root) {
            for (auto const& entry : entries) {
                ids_by_root[entry.root_path] = entry.id;
                sources[entry.id] = ImportSourceRecord {
                    .id = entry.id,
                    .name = entry.name,
                    .kind = ImportSourceKind::Folder,
                    .root = std::filesystem::path(entry.root_path),
                    .recursive = entry.recursive,
                    .item_count = entry.item_count,
                    .last_synced_at = entry.last_synced_at,
                    .last_scan_status = entry.last_scan_status,
                    .warning = std::nullopt,
                };
            }
        });
        if (!roots)
            return fail(roots.error());
        return {};
    });
    // The outer result reports a failure to take `sources`. The inner Status is the lambda's own
    // result, which fails when `source_ids_by_root` could not be taken.
    if (!merged)
        return fail(merged.error());
    if (!*merged)
        return fail(merged->error());

    auto marked = with_lock_or(store.sources_loaded, lock_texts::sources_loaded, [](bool& flag) { flag = true; });
    if (!marked)
        return fail(marked.error());
    return {};
}

// Only folders with a root are saved: file sources live only in memory and are dropped at exit.
// `folders` counts the saved entries, and remember_selected_folders uses it to estimate how much
// room the file needs.
Result<SourcesSnapshot> snapshot_sources(LocalFileStore& store)
{
    return with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) {
        OrderedJson document = OrderedJson::array();
        for (auto const& [id, source] : sources) {
            if (source.kind == ImportSourceKind::Folder && source.root)
                document.push_back(persisted_to_json(source));
        }
        // Numbered while `sources` is held, so numbers follow the order of the changes.
        auto sequence = store.sources_snapshots.fetch_add(1, std::memory_order_relaxed) + 1;
        return SourcesSnapshot { sequence, dump_json(document, 2), document.size() };
    });
}

// Snapshots can reach this point out of order. Say snapshots 5 and 6 were taken and 6 was written
// first, so `in_file` is 6: when 5 arrives, 5 ≤ 6 and it is skipped. `in_file` moves only after a
// successful write, so a failed write leaves room for a later snapshot to be written.
Status write_sources_snapshot(LocalFileStore& store, std::filesystem::path const& path, SourcesSnapshot const& snapshot)
{
    // `sources_file` orders the saves among themselves; it is held through the write, but only
    // saves take it (all of them on the pool, under `import_lock`), so no command waits on it.
    auto written = with_lock_or(store.sources_file, lock_texts::sources_file, [&](std::uint64_t& in_file) -> Status {
        if (snapshot.sequence <= in_file)
            return {};
        // Refused here so that every file written fits the cap read_state_file uses when loading,
        // and can always be read back.
        if (snapshot.bytes.size() > max_import_sources_file_bytes)
            return fail(std::string(messages::save_sources_failed) + messages::sources_file_too_large);
        auto saved = write_file_atomically(path, snapshot.bytes, AtomicWriteTexts {});
        if (!saved)
            return fail(messages::save_sources_failed + saved.error());
        in_file = snapshot.sequence;
        return {};
    });
    if (!written)
        return fail(written.error());
    return *written;
}

// A snapshot taken now, written unless a later one has already reached the file.
Status persist_sources(LocalFileStore& store)
{
    auto path = import_sources_path();
    if (!path)
        return fail(path.error());
    auto snapshot = snapshot_sources(store);
    if (!snapshot)
        return fail(snapshot.error());
    return write_sources_snapshot(store, *path, *snapshot);
}

namespace {

// Takes back the folders one pick added and gives the ones it changed their earlier record.
Status forget_changes(LocalFileStore& store, std::vector<std::string> const& added_ids, std::vector<ImportSourceRecord> const& replaced)
{
    // `sources` first, then `source_ids_by_root`, as everywhere.
    auto undone = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Status {
        // In reverse, so a folder picked twice in one call ends as it was before the first; then
        // the added ones go, also when the call changed them again after adding them.
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
            sources[it->id] = *it;
        // An added id that is no longer present is skipped. Erasing its root frees the folder to
        // be picked again with a new id.
        auto unrooted = with_lock_or(store.source_ids_by_root, lock_texts::source_ids_by_root, [&](auto& ids_by_root) {
            for (auto const& id : added_ids) {
                auto it = sources.find(id);
                if (it == sources.end())
                    continue;
                if (it->second.root)
                    ids_by_root.erase(it->second.root->native());
                sources.erase(it);
            }
        });
        if (!unrooted)
            return fail(unrooted.error());
        return {};
    });
    if (!undone)
        return fail(undone.error());
    return *undone;
}

} // namespace

// Folders are canonicalised, so the same folder reached through a symlink or a relative path maps
// to one source. A known root keeps its id and record; a new root gets a fresh id and the status
// "pending". The list is saved at the end, only if it leaves room for scans.
Result<ImportSourceScanResult> remember_selected_folders(LocalFileStore& store,
    std::vector<std::filesystem::path> const& folders, bool recursive)
{
    if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
        return fail(loaded.error());

    ImportSourceScanResult result;
    // What this call changed, to be undone when the file could not hold it.
    std::vector<std::string> added_ids;
    std::vector<ImportSourceRecord> replaced;
    for (auto const& folder : folders) {
        std::error_code error;
        auto canonical = std::filesystem::canonical(folder, error);
        if (error)
            return fail(messages::read_folder_failed + to_valid_utf8(folder.native()) + ": " + error.message());
        // When is_directory cannot check the path, it reports false, so that also ends here as
        // not_a_folder.
        if (!std::filesystem::is_directory(canonical, error))
            return fail(messages::not_a_folder);
        // Required because the path is saved as JSON text and must read back identical to be found
        // again in `source_ids_by_root`.
        if (!is_valid_utf8(canonical.native()))
            return fail(messages::folder_path_not_text);
        auto name = folder_display_name(canonical);

        auto known = with_lock_or(store.source_ids_by_root, lock_texts::source_ids_by_root, [&](auto& ids_by_root) {
            auto it = ids_by_root.find(canonical.native());
            return it == ids_by_root.end() ? std::optional<std::string> {} : std::optional(it->second);
        });
        if (!known)
            return fail(known.error());

        // A placeholder failure. Each branch below replaces it with the record, or returns early.
        Result<ImportSourceRecord> remembered = fail("");
        if (!*known) {
            auto id = random_uuid_v4();
            if (!id)
                return fail(messages::create_id_failed + id.error());
            ImportSourceRecord record {
                .id = *id,
                .name = name,
                .kind = ImportSourceKind::Folder,
                .root = canonical,
                .recursive = recursive,
                .item_count = 0,
                .last_synced_at = std::nullopt,
                .last_scan_status = "pending",
                .warning = std::nullopt,
            };
            // `sources` first, then `source_ids_by_root`, and the root is mapped before the record
            // is stored.
            auto added = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Status {
                auto rooted = with_lock_or(store.source_ids_by_root, lock_texts::source_ids_by_root,
                    [&](auto& ids_by_root) { ids_by_root[canonical.native()] = record.id; });
                if (!rooted)
                    return fail(rooted.error());
                sources[record.id] = record;
                return {};
            });
            if (!added)
                return fail(added.error());
            if (!*added)
                return fail(added->error());
            added_ids.push_back(record.id);
            remembered = std::move(record);
        } else {
            // A known folder keeps its id, item count and scan state. Only `recursive` and the
            // name take the new values, and the old record is kept in `replaced` first so the pick
            // can be undone.
            auto updated = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Result<ImportSourceRecord> {
                auto it = sources.find(**known);
                if (it == sources.end())
                    return fail(messages::remembered_source_missing);
                replaced.push_back(it->second);
                it->second.recursive = recursive;
                it->second.name = name;
                return it->second;
            });
            if (!updated)
                return fail(updated.error());
            remembered = std::move(*updated);
        }
        if (!remembered)
            return fail(remembered.error());
        result.sources.push_back(std::move(*remembered));
    }

    auto path = import_sources_path();
    if (!path)
        return fail(path.error());
    auto snapshot = snapshot_sources(store);
    if (!snapshot)
        return fail(snapshot.error());
    // Every folder needs room_for_scans_per_folder bytes on top of what it takes now, so that
    // later scans can grow its entry without pushing the file past the cap. When they would not
    // fit, this call's changes are taken back and the pick is refused.
    if (snapshot->bytes.size() + room_for_scans_per_folder * snapshot->folders > max_import_sources_file_bytes) {
        if (auto undone = forget_changes(store, added_ids, replaced); !undone)
            return fail(undone.error());
        return fail(messages::too_many_folders);
    }
    if (auto saved = write_sources_snapshot(store, *path, *snapshot); !saved)
        return fail(saved.error());
    return result;
}

// Names the batch after its count, "1 file" or "3 files", and marks it synced now with status
// "ok". Having no root, it is not put in `source_ids_by_root`, and snapshot_sources never saves
// it.
Result<std::string> create_file_source(LocalFileStore& store, std::uint64_t item_count)
{
    auto id = random_uuid_v4();
    if (!id)
        return fail(messages::create_id_failed + id.error());
    ImportSourceRecord record {
        .id = *id,
        .name = std::to_string(item_count) + (item_count == 1 ? " file" : " files"),
        .kind = ImportSourceKind::File,
        .root = std::nullopt,
        .recursive = false,
        .item_count = item_count,
        .last_synced_at = seconds_since_epoch(std::chrono::system_clock::now()),
        .last_scan_status = "ok",
        .warning = std::nullopt,
    };
    auto added = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) { sources[record.id] = record; });
    if (!added)
        return fail(added.error());
    return *id;
}

// Copies every record, folder or file, in the map's own order. The persisted list is loaded first,
// so saved folders appear in it.
Result<std::vector<ImportSourceRecord>> list_import_sources(LocalFileStore& store)
{
    if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
        return fail(loaded.error());
    return with_lock_or(store.sources, lock_texts::sources, [](auto& sources) {
        std::vector<ImportSourceRecord> listed;
        listed.reserve(sources.size());
        for (auto const& [id, source] : sources)
            listed.push_back(source);
        return listed;
    });
}

// Runs under the import lock. An unknown id fails before anything changes. The record's root
// mapping, if it has one, and its items go next, and the shortened list is saved.
Status forget_import_source(LocalFileStore& store, std::string const& source_id)
{
    return with_import_lock(store, [&]() -> Status {
        if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
            return fail(loaded.error());
        auto removed = with_lock_or(store.sources, lock_texts::sources, [&](auto& sources) -> Result<ImportSourceRecord> {
            auto it = sources.find(source_id);
            if (it == sources.end())
                return fail(messages::unknown_import_source);
            auto record = std::move(it->second);
            sources.erase(it);
            return record;
        });
        if (!removed)
            return fail(removed.error());
        if (!*removed)
            return fail(removed->error());
        // Only folder sources have a root. A file source has no entry in `source_ids_by_root` to
        // erase.
        if (auto const& root = (*removed)->root) {
            auto unrooted = with_lock_or(store.source_ids_by_root, lock_texts::source_ids_by_root,
                [&](auto& ids_by_root) { ids_by_root.erase(root->native()); });
            if (!unrooted)
                return fail(unrooted.error());
        }
        if (auto cleared = clear_source_items(store, source_id); !cleared)
            return fail(cleared.error());
        return persist_sources(store);
    });
}

// Empties the four item maps and drops file sources. Folder sources stay, with their counts at
// zero, their status "cleared" and no warning. The list is then saved so that the cleared state
// persists.
Status clear_import_session(LocalFileStore& store)
{
    return with_import_lock(store, [&]() -> Status {
        if (auto loaded = ensure_persisted_sources_loaded(store); !loaded)
            return fail(loaded.error());
        // Each map is cleared under its own lock, one after another. When a lock fails partway
        // through, the maps before it stay empty.
        auto emptied = with_lock_or(store.paths_by_id, lock_texts::paths_by_id, [](auto& map) { map.clear(); });
        if (!emptied)
            return fail(emptied.error());
        emptied = with_lock_or(store.ids_by_path, lock_texts::ids_by_path, [](auto& map) { map.clear(); });
        if (!emptied)
            return fail(emptied.error());
        emptied = with_lock_or(store.items_by_source, lock_texts::items_by_source, [](auto& map) { map.clear(); });
        if (!emptied)
            return fail(emptied.error());
        emptied = with_lock_or(store.companions_by_id, lock_texts::companions_by_id, [](auto& map) { map.clear(); });
        if (!emptied)
            return fail(emptied.error());
        auto marked = with_lock_or(store.sources, lock_texts::sources, [](auto& sources) {
            std::erase_if(sources, [](auto const& entry) { return entry.second.kind == ImportSourceKind::File; });
            for (auto& [id, source] : sources) {
                source.item_count = 0;
                source.last_scan_status = "cleared";
                source.warning.reset();
            }
        });
        if (!marked)
            return fail(marked.error());
        return persist_sources(store);
    });
}

} // namespace velmora::local_files
