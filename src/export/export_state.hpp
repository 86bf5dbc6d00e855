#pragma once
// What must outlast the per-run image ids: every export of a source file, the time the user
// approved its AI caption and tags, and the last destination folder, kept in "export-state.json"
// keyed by the file's canonical path. The file is loaded afresh by every command and saved by
// atomic replacement; the store's lock serialises the writers' load-modify-save sequences (an
// export run holds it throughout). Any thread; the lock is never held across a wait for another
// task, only across this concern's own file work.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::exports {

inline constexpr char const* export_state_poisoned = "Export state lock was poisoned";

class ExportStateStore {
public:
    // Holds no data: the file is the state. Poisoned when a writer ends abnormally.
    Guarded<std::monostate> writer_lock;
};

struct ExportRecord {
    std::string target; // "local" or "platform"
    std::optional<std::string> media_id;
    std::string filter;
    Json resolution; // a number of pixels or "max"; compared as JSON
    std::optional<std::string> path;
    std::uint64_t exported_at = 0; // milliseconds

    bool operator==(ExportRecord const&) const = default;
};

struct PersistedExportState {
    std::optional<std::string> last_destination_root;
    std::unordered_map<std::string, std::vector<ExportRecord>> records;
    std::unordered_map<std::string, std::uint64_t> confirmed_annotations;
};

// Reads a record from JSON: `target`, `filter`, `resolution` and `exportedAt` required,
// `mediaId` and `path` optional (null alike), unknown keys ignored. Fails with the reason.
[[nodiscard]] Result<ExportRecord> export_record_from_json(Json const& value);
[[nodiscard]] OrderedJson export_record_to_json(ExportRecord const& record);

// "<app data dir>/export-state.json"; the folder is created on every call.
[[nodiscard]] Result<std::filesystem::path> export_state_path();

// A missing file is the empty state; a file that cannot be read or parsed is an error, and is
// never replaced by the program.
[[nodiscard]] Result<PersistedExportState> load_export_state(std::filesystem::path const& file);
[[nodiscard]] Status save_export_state(std::filesystem::path const& file, PersistedExportState const& state);

// The canonical path as text (the path as given when it cannot be resolved), invalid bytes as U+FFFD.
[[nodiscard]] std::string canonical_key(std::filesystem::path const& path);

// Appends `record` under `key`, first removing the records with the same target, filter and
// resolution.
void append_export_record(PersistedExportState& state, std::string const& key, ExportRecord record);

void update_annotation_approval(PersistedExportState& state, std::string const& key, bool confirmed, std::uint64_t time_ms);

// Milliseconds since the epoch; 0 when the clock is before it.
[[nodiscard]] std::uint64_t now_millis();

} // namespace velmora::exports
