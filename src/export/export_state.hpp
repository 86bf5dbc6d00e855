#pragma once
// What must outlast the per-run image ids: every export of a source file, the time the user
// approved its AI caption and tags, and the last destination folder, kept in "export-state.json"
// keyed by the file's canonical path. The file is loaded afresh by every command and saved by
// atomic replacement; the store's lock serialises the writers' load-modify-save sequences (an
// export run holds it throughout). Any thread; the lock is never held across a wait for another
// task, only across this concern's own file work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::exports {

inline constexpr char const* export_state_poisoned = "Export state lock was poisoned";

// An export run as far as it has gone: the photos reported finished (written, skipped or failed)
// of those it was asked for.
struct ExportProgress {
    std::size_t done = 0;
    std::size_t total = 0;
};

struct ExportRecord {
    std::string target; // "local" or "platform"
    std::optional<std::string> media_id;
    std::string filter;
    Json resolution; // a number of pixels or "max"; compared as JSON
    std::optional<std::string> path;
    // The name of the file a local export wrote into `path` (another than the source's own name
    // when that was taken); absent in records kept before names were, and for uploads.
    std::optional<std::string> file_name;
    std::uint64_t exported_at = 0; // milliseconds

    bool operator==(ExportRecord const&) const = default;
};

struct PersistedExportState {
    std::optional<std::string> last_destination_root;
    std::unordered_map<std::string, std::vector<ExportRecord>> records;
    std::unordered_map<std::string, std::uint64_t> confirmed_annotations;
};

// Records of local exports the file could not take (a history at its cap, a folder that cannot
// be written), by the key of their photo. They are kept for as long as the app runs, so that
// exporting the same photos again finds the files written as this app's own and skips them
// instead of writing numbered copies beside them, and they go into the file with the next export
// whose save succeeds.
struct UnsavedExports {
    std::unordered_map<std::string, std::vector<ExportRecord>> records;
};

class ExportStateStore {
public:
    // The file is the state, but for the exports it could not take. Poisoned when a writer ends
    // abnormally.
    Guarded<UnsavedExports> writer_lock;
    // Tells the user something they must know about the file (that an unreadable one was set
    // aside, and where). Set once before the first command; called from any thread.
    std::function<void(std::string const& text)> report_notice = [](std::string const&) {};
    // The export writing photos now, if any (export_images sets it for the length of its run), so
    // that quitting can name what it would stop. Held only to copy or count.
    Guarded<std::optional<ExportProgress>> running_export;
};

// Reads a record from JSON: `target`, `filter`, `resolution` and `exportedAt` required,
// `mediaId`, `path` and `fileName` optional (null alike), unknown keys ignored. Fails with the
// reason.
[[nodiscard]] Result<ExportRecord> export_record_from_json(Json const& value);
[[nodiscard]] OrderedJson export_record_to_json(ExportRecord const& record);

// A record is some hundred bytes: room for hundreds of thousands of exports, while every
// command that reads the state (each reads it afresh) stays quick.
inline constexpr std::uintmax_t max_export_state_file_bytes = 64 * 1024 * 1024;
inline constexpr char const* export_history_full
    = "Could not save the export history: it would grow past 64 MiB, the most that is kept; the history as it was stays";

// "<app data dir>/export-state.json"; the folder is created on every call.
[[nodiscard]] Result<std::filesystem::path> export_state_path();

// A missing file is the empty state; a file that cannot be read or parsed is an error.
[[nodiscard]] Result<PersistedExportState> load_export_state(std::filesystem::path const& file);

// The load of the commands. A file whose content is not export state (cut short, not JSON, not
// UTF-8, a wrong shape), or that is not a regular file of at most `max_export_state_file_bytes`
// (a link, a FIFO, a device), would otherwise block or hang every export and approval until
// someone removed it by hand: it is set aside untouched (set_aside.hpp), the store's notice says
// where it went, and the state starts empty. A file that cannot be read at all (permissions, I/O)
// still fails.
// `open_export_state` expects the writer lock held; `read_export_state` takes it only to set a
// file aside, so a writer's fresh save is never the file set aside.
[[nodiscard]] Result<PersistedExportState> open_export_state(ExportStateStore& store, std::filesystem::path const& file);
[[nodiscard]] Result<PersistedExportState> read_export_state(ExportStateStore& store, std::filesystem::path const& file);
// Fails with `export_history_full`, writing nothing, when the file would pass
// `max_export_state_file_bytes`, so no save makes a file the loads refuse.
[[nodiscard]] Status save_export_state(std::filesystem::path const& file, PersistedExportState const& state);

// The save of every writer of the history (an export, an upload's record, an approval, the last
// destination), none of which may be refused for good once the history is full: a history past
// its cap first makes room, dropping records from `state` until it takes at most
// `history_after_making_room`. The records whose photo is gone from its folder go first, and
// those of local exports whose file is gone from its destination, all of them: neither names a
// file that is there (a path on a volume that is not mounted, or that cannot be looked at, is not
// gone). Then the oldest records, as many as it takes. The last destination and the approvals
// stay. Fails with `export_history_full`, dropping nothing, when even all the records are not
// room enough; any other failure is the save's.
[[nodiscard]] Status save_export_state_making_room(std::filesystem::path const& file, PersistedExportState& state);

// What a full history is brought down to: room for tens of thousands of exports more, so the
// saves after it do not each look for records to drop again.
inline constexpr std::uintmax_t history_after_making_room = max_export_state_file_bytes / 8 * 7;

// The key of a photo's records: its canonical path as text, as the library resolved it when the
// photo was scanned or picked. It is not resolved again: a folder on it swapped for a link since
// would lead to another photo, whose records these are not. A path that is valid UTF-8 is its own
// key, as records have always been kept. Any other (a folder named in another encoding) is
// "escaped:" and the path as escape_invalid_utf8 writes it, so two paths that differ only in bytes
// outside UTF-8 never share a record, and no such key is ever the key of a path in text, which
// begins with "/".
[[nodiscard]] std::string canonical_key(std::filesystem::path const& path);

// Appends `record` under `key`, first removing the records with the same target, filter and
// resolution.
void append_export_record(PersistedExportState& state, std::string const& key, ExportRecord record);
void append_export_record(UnsavedExports& unsaved, std::string const& key, ExportRecord record);

// Adds the records an earlier save could not keep to `state`, each by the rule above.
void add_unsaved_exports(PersistedExportState& state, UnsavedExports const& unsaved);

void update_annotation_approval(PersistedExportState& state, std::string const& key, bool confirmed, std::uint64_t time_ms);

// Milliseconds since the epoch; 0 when the clock is before it.
[[nodiscard]] std::uint64_t now_millis();

} // namespace velmora::exports
