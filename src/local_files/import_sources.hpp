#pragma once
// Import sources: the picked file sets of this session and the remembered folders, their reply
// shapes, and "import-sources.json" in the application data directory, which remembers the
// folders across runs. The file is read once per run, strictly (a repeated key, a missing key or a
// wrong type makes the whole file unreadable). A file whose content cannot be read is set aside
// byte for byte under a name with the time (set_aside.hpp), the user is told where it is, and the
// list starts empty; a file that cannot be read at all (permissions, I/O) is never overwritten, and
// every command that needs the sources fails until it can be read.
//
// Any thread. Functions that change the library expect `import_lock` to be held by the caller
// (with_import_lock), except the forget and clear operations, which take it themselves.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::local_files {

// One library item as the interface sees it.
struct ImportItemDescriptor {
    std::string id;
    std::string source_id;
    std::string name;
    std::string mime_type;
    std::uint64_t size = 0;
    // Upper-cased companion extensions in companion order; empty when the item has none.
    std::vector<std::string> paired_extensions;
};

// The reply of the rescans and of the folder pick.
struct ImportSourceScanResult {
    std::vector<ImportSourceRecord> sources;
    std::vector<ImportItemDescriptor> items;
};

[[nodiscard]] OrderedJson import_source_to_json(ImportSourceRecord const& source);
[[nodiscard]] OrderedJson item_descriptor_to_json(ImportItemDescriptor const& item);
[[nodiscard]] OrderedJson scan_result_to_json(ImportSourceScanResult const& result);

// Seconds since the Unix epoch, or nothing when the clock reads earlier.
[[nodiscard]] std::optional<std::uint64_t> seconds_since_epoch(std::chrono::system_clock::time_point now);

// Runs `work` (returning a Result) with `import_lock` held; a poisoned lock gives its text.
template <typename F>
auto with_import_lock(LocalFileStore& store, F&& work) -> std::invoke_result_t<F>
{
    auto locked = with_lock_or(store.import_lock, lock_texts::import_state, [&](std::monostate&) { return work(); });
    if (!locked)
        return fail(locked.error());
    return std::move(*locked);
}

// The path of "import-sources.json"; creates the application data directory when missing.
[[nodiscard]] Result<std::filesystem::path> import_sources_path();

// Some hundred bytes per remembered folder: room for tens of thousands of them.
inline constexpr std::uintmax_t max_import_sources_file_bytes = 16 * 1024 * 1024;

// Reads the file into `sources` once per run. A missing file is an empty list; so is a file that
// is not a list of sources, or not a regular file of at most `max_import_sources_file_bytes` (a
// link, a FIFO, a device), once it is set aside and the store's notice has said where. A read
// failure is returned and leaves the state "not loaded", so the next call tries again.
[[nodiscard]] Status ensure_persisted_sources_loaded(LocalFileStore& store);

// Writes every folder source to the file (atomically; the old file stays on failure). The file is
// written from a snapshot, outside the `sources` lock.
[[nodiscard]] Status persist_sources(LocalFileStore& store);

// The file's bytes for the folder sources as they are now, numbered in the order taken.
struct SourcesSnapshot {
    std::uint64_t sequence = 0;
    std::string bytes;
    std::size_t folders = 0;
};

// What a folder's entry may still grow by once it is remembered: its scans set the item count,
// the time and the status, each at most a few tens of bytes.
inline constexpr std::uintmax_t room_for_scans_per_folder = 64;

// The two steps of persist_sources. A snapshot older than the one the file already holds is not
// written (success: the file is newer); otherwise a failure gives the save text. A snapshot past
// `max_import_sources_file_bytes` is never written: the next start would set it aside, and every
// remembered folder with it.
[[nodiscard]] Result<SourcesSnapshot> snapshot_sources(LocalFileStore& store);
[[nodiscard]] Status write_sources_snapshot(LocalFileStore& store, std::filesystem::path const& path,
    SourcesSnapshot const& snapshot);

// Remembers picked folders as folder sources (a folder already known keeps its id, counts and
// status; only its name and recursion change) and saves the file. Fails on the first folder that
// cannot be resolved, is not a folder or whose path is not valid UTF-8; the folders before it stay
// in memory. Fails with "Too many remembered folders: …", remembering none of them and leaving
// the file as it was, when the file with them (and room for their scans) would pass
// `max_import_sources_file_bytes`. Expects `import_lock` to be held.
[[nodiscard]] Result<ImportSourceScanResult> remember_selected_folders(LocalFileStore& store,
    std::vector<std::filesystem::path> const& folders, bool recursive);

// Adds a file source of `item_count` items picked now; returns its id. Expects `import_lock`.
[[nodiscard]] Result<std::string> create_file_source(LocalFileStore& store, std::uint64_t item_count);

// Every source of both kinds (the file loaded first when needed). Takes no `import_lock`.
[[nodiscard]] Result<std::vector<ImportSourceRecord>> list_import_sources(LocalFileStore& store);

// Removes a source and its items (ids another source holds stay) and saves the file.
// "Unknown import source" when there is none with that id.
[[nodiscard]] Status forget_import_source(LocalFileStore& store, std::string const& source_id);

// Drops every image id and every file source; remembered folders stay with status "cleared" and
// no items, in memory and in the file.
[[nodiscard]] Status clear_import_session(LocalFileStore& store);

} // namespace velmora::local_files
