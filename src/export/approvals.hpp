#pragma once
// Reading the export and approval state for the interface, and recording approvals of AI
// captions and tags. Entries are found through each image id's files' canonical keys, so they
// survive rescans and restarts. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "export/export_state.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::exports {

// {lastDestinationRoot, recordsById}: the records of each known id's primary; unknown ids and ids
// without records are left out. Takes the writer lock only to set an unreadable file aside.
[[nodiscard]] Result<OrderedJson> export_state_for_ids(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::vector<std::string> const& image_ids);

// {confirmedIds}: the requested ids (in request order, repeats kept) whose primary is approved.
[[nodiscard]] Result<OrderedJson> annotation_state_for_ids(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::vector<std::string> const& image_ids);

// Records (or withdraws) the approval of every file the item's metadata is written into, all with
// the same time, under the writer lock. Nothing is saved when any step fails.
[[nodiscard]] Status set_annotation_confirmed(ExportStateStore& store, local_files::LocalFileStore& library,
    std::filesystem::path const& state_file, std::string const& image_id, bool confirmed, std::uint64_t time_ms);

} // namespace velmora::exports
