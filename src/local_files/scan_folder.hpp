#pragma once
// Scanning a folder source: walk the folder (its subfolders too when the source is recursive),
// collect supported images and XMP sidecars, pair them, register one image id per item, and update
// the source's record with the count, time and outcome. Also the two rescans the interface starts.
//
// The walk follows no symbolic link and reads each entry's type from the directory listing; each
// item costs one stat. Problems with one folder or entry are warnings (the first five are kept)
// and the scan goes on; failing to resolve the root, a primary or its length ends the scan.
// Runs on the blocking pool; the rescans hold `import_lock` for their whole run.
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::local_files {

// A seam for tests: called with each folder's path just before the folder is resolved and read.
struct ScanHooks {
    std::function<void(std::filesystem::path const&)> before_reading_folder;
};

// Scans one folder source (a copy of its record). The reply holds the updated record and its items.
[[nodiscard]] Result<ImportSourceScanResult> scan_folder_source(LocalFileStore& store, ImportSourceRecord source,
    ScanHooks const& hooks = {});

// Takes `import_lock`, scans the source with that id and saves the import sources file.
[[nodiscard]] Result<ImportSourceScanResult> resync_import_source(LocalFileStore& store, std::string const& source_id,
    ScanHooks const& hooks = {});

// Takes `import_lock`, scans every folder source in turn and saves the file once at the end. The
// first failing scan ends the command without saving (the scans before it stay in memory).
[[nodiscard]] Result<ImportSourceScanResult> resync_all_import_sources(LocalFileStore& store, ScanHooks const& hooks = {});

// Whether `path` is `folder` or lies inside it, comparing whole components.
[[nodiscard]] bool is_same_or_inside(std::filesystem::path const& folder, std::filesystem::path const& path);

} // namespace velmora::local_files
